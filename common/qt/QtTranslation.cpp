/*
 * Keeps one translator of Qt's own texts installed on the application and records the language
 * asked for last. SetQtLanguage first removes the translator in force, so a language with no
 * catalogue leaves Qt's English texts rather than the previous language. It then loads the
 * catalogue from the folder "translations" beside the program, or else from the Qt installation's
 * translations path.
 */
#include "common/qt/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace kuv {

namespace {

// The one translator of Qt's texts, installed on the application.
std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::string& Current() {
    static std::string code;
    return code;
}

// Catalogue names by language code; Qt's Portuguese is the Brazilian one.
QString CatalogueName(const std::string& code) {
    // For example "pt" gives "qtbase_pt_BR" and "fr" gives "qtbase_fr".
    return QStringLiteral("qtbase_") + (code == "pt" ? QStringLiteral("pt_BR") : QString::fromStdString(code));
}

}  // namespace

std::string QtLanguageOfIndex(int languageIndex) {
    switch (languageIndex) {
        case 1: return "en";
        case 2: return "fr";
        case 3: return "nl";
        default: return "it";
    }
}

bool SetQtLanguage(const std::string& programFolder, const std::string& code) {
    auto& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Recorded before loading, so QtLanguage returns `code` even when no catalogue was found.
    Current() = code;
    auto translator = std::make_unique<QTranslator>();
    const QString name = CatalogueName(code);
    const QString beside = QDir(QString::fromStdString(programFolder)).filePath(QStringLiteral("translations"));
    if (!translator->load(name, beside) &&
        !translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Kept alive while installed, because the application only refers to the translator and does
    // not own it.
    installed = std::move(translator);
    return true;
}

std::string QtLanguage() { return Current(); }

}  // namespace kuv
