// kuv-screenshot: draws the main window connected to a simulated unit and
// saves it as a PNG, in the language asked for; optionally also every page
// of the parameter editor, opened from the main window as a user opens it.
//
//   kuv-screenshot OUT.png [LANGUAGE-INDEX [EDITOR-PREFIX [SUB-MODEL]]]
//   kuv-screenshot --editor OUT.png [LANGUAGE-INDEX]
//   kuv-screenshot --box OUT.png [LANGUAGE-INDEX]      a retry box of a pass
//   kuv-screenshot --history OUT.png [LANGUAGE-INDEX]  the unit's history view
//   kuv-screenshot --help
//
// Options as every command line of the suite takes them: --help on standard
// output with exit code 0, a refused command line with exit code 2.
//
// The editor's pages go to EDITOR-PREFIX-<page>.png (e.g. "-TabRadar"),
// with the simulated unit of SUB-MODEL (default 5). With --editor only the
// editor's General page is drawn, into OUT.png, the unit carrying the code
// of the first configuration of the vehicle library beside the program, so
// that its node is selected (its own code when the library has none). The
// unit is served on a private pseudo-terminal; settings go to a temporary
// documents folder, so nothing of the user's changes.
#include "KuvPlus/Config/FormConfig.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/Main/FormMain.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "common/CodePage.h"
#include "common/IniText.h"
#include "common/qt/QtUiServices.h"
#include "tools/ecusim/EcuSim.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QMessageBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kCodeSubModel = 15;
constexpr uint8_t kCodeCanCode = 46;

// Saves every page the editor shows as PREFIX-<page>.png; true when all were saved.
bool SavePages(kuv::TFormConfig& editor, const std::string& prefix) {
    auto* pages = kuv::FormControl<QTabWidget>(editor, "PageControl");
    bool saved = true;
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i)) continue;
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        const std::string file = prefix + "-" + pages->widget(i)->objectName().toStdString() + ".png";
        const bool ok = editor.grab().save(QString::fromStdString(file), "PNG");
        std::printf("kuv-screenshot: editor %dx%d, %s -> %s\n", editor.width(), editor.height(),
                    pages->tabText(i).toStdString().c_str(), file.c_str());
        saved = saved && ok;
    }
    return saved;
}

// The CAN code of the library's first configuration whose code is sixteen
// hexadecimal digits, as the unit's bytes; none without a library or such a
// configuration.
std::vector<int> FirstConfigurationCode(const std::string& library) {
    std::string outline;
    kuv::TVehicleIndex index;
    int errorLine = 0;
    if (!kuv::ReadResourceOutline(library, outline) || !index.Load(kuv::Cp1252ToUtf8(outline), errorLine)) return {};
    for (size_t i = 0; i < index.Count(); ++i) {
        const std::string& code = index.Node(i).Code;
        if (index.Node(i).Block == 0 || code.size() != 16) continue;
        std::vector<int> bytes;
        for (size_t b = 0; b < 8; ++b) {
            unsigned value = 0;
            const char* digits = code.data() + 2 * b;
            const auto [end, ec] = std::from_chars(digits, digits + 2, value, 16);
            if (ec != std::errc() || end != digits + 2) break;
            bytes.push_back(int(value));
        }
        if (bytes.size() == 8) return bytes;
    }
    return {};
}

// Saves the editor's General page as `file`, saying what its tree shows.
bool SaveGeneralPage(kuv::TFormConfig& editor, const std::string& file) {
    QApplication::processEvents();
    const bool saved = editor.grab().save(QString::fromStdString(file), "PNG");
    std::printf("kuv-screenshot: editor %dx%d, %s, %s -> %s\n", editor.width(), editor.height(),
                kuv::FormControl<QLabel>(editor, "LabelCarConfig")->text().toStdString().c_str(),
                kuv::FormControl<QLabel>(editor, "LabelCurrConfig")->text().toStdString().c_str(), file.c_str());
    return saved;
}

// Saves the modal window that `open` shows as `file` once it is up, then
// closes it; false when none came or it was not saved.
bool SaveModal(const std::function<void()>& open, const std::string& file, const char* what) {
    bool saved = false, seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || seen) return;
        seen = true;
        QApplication::processEvents();
        saved = window->grab().save(QString::fromStdString(file), "PNG");
        std::printf("kuv-screenshot: %s %dx%d -> %s\n", what, window->width(), window->height(), file.c_str());
        window->reject();
    });
    poll.start(20);
    open();
    return saved;
}

// Snapshots of the unit as a history holds them after a few jobs: the
// connection, then what it held before a file load, a reset to the
// defaults and a vehicle choice, each with another alarm cycle count.
void FillHistory(kuv::TStreamDati& data) {
    const char* events[] = {kuv::kEventLoad, kuv::kEventDefaults, kuv::kEventVehicle};
    int cycles = 3;
    for (const char* event : events) {
        kuv::TIniText text("[Default]\r\nPAR37R00=000" + std::to_string(cycles++) + "\r\n");
        data.TransferItems(kuv::FromText, kuv::kGroupsAll, nullptr, &text);
        data.TakeSnapshot(event);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App commandLine("Draws the windows of KUV-Plus, connected to a simulated unit, into PNG pictures.",
                 "kuv-screenshot");
    std::string out, editorPrefix;
    int language = 0, subModel = 5;
    bool generalPage = false, retryBox = false, historyView = false;
    commandLine.add_option("OUT", out, "the picture (PNG)")->required();
    commandLine.add_option("LANGUAGE-INDEX", language, "0 Italian, 1 English, 2 French, 3 Dutch")->check(CLI::Range(0, 3));
    commandLine.add_option("EDITOR-PREFIX", editorPrefix, "also every editor page, as EDITOR-PREFIX-<page>.png");
    commandLine.add_option("SUB-MODEL", subModel, "the simulated unit's sub-model")->check(CLI::Range(3, 7));
    auto* kind = commandLine.add_option_group("picture", "instead of the main window");
    kind->add_flag("--editor", generalPage, "the editor's General page with the vehicle library");
    kind->add_flag("--box", retryBox, "a box that offers to repeat a transfer pass");
    kind->add_flag("--history", historyView, "the history view of the unit");
    kind->require_option(0, 1);
    try {
        commandLine.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return commandLine.exit(error);
        std::fprintf(stderr, "kuv-screenshot: %s\nRun \"kuv-screenshot --help\" for the usage.\n", error.what());
        return 2;
    }
    if ((generalPage || retryBox || historyView) && (!editorPrefix.empty() || commandLine.count("SUB-MODEL"))) {
        std::fprintf(stderr, "kuv-screenshot: EDITOR-PREFIX and SUB-MODEL go with the main window only\n"
                             "Run \"kuv-screenshot --help\" for the usage.\n");
        return 2;
    }

    QTemporaryDir temp;
    if (!temp.isValid()) return 1;
    const std::string folder = temp.path().toStdString();
    qputenv("KUV_PORT_DIR", temp.path().toLocal8Bit());

    kuv::ecusim::TEcuSimOptions options;
    options.PortDir = folder;
    options.PortName = "COM1";
    options.UnitSerial = {'K', 'U', 'V', '4', '0', '-', '0', '0', '4', '2'};
    kuv::ecusim::TEcuSim sim(options);
    if (!sim.Start()) {
        std::fprintf(stderr, "kuv-screenshot: %s\n", sim.LastError().c_str());
        return 1;
    }
    sim.SetValue(kCodeSubModel, 0, subModel);

    const auto app = kuv::CreateApplication(argc, argv);
    kuv::TQtUiServices ui(kuv::kApplicationTitle);
    ui.SetUnattended(!retryBox);
    kuv::TStreamDatiSetup setup;
    setup.documentsFolder = [folder] { return std::optional<std::string>(folder); };
    kuv::TStreamDati data(ui, setup);
    if (!data.Bound()) return 1;
    if (generalPage) {
        // Without a configuration to select, the unit keeps its own code and
        // the page is drawn as it shows then.
        const std::vector<int> code = FirstConfigurationCode(data.ResourcesPath());
        if (code.empty())
            std::fprintf(stderr, "kuv-screenshot: no configuration in %s; the unit keeps its own code\n",
                         data.ResourcesPath().c_str());
        else
            sim.SetValues(kCodeCanCode, code);
    }
    data.SetLanguage(language);

    kuv::TFormMain form(data);
    form.SetPortRange(0, 0);
    form.show();
    int result = 1;
    QTimer::singleShot(100, &form, [&] {
        form.ActionConnectEcuExecute();
        QApplication::processEvents();
        const bool mainPicture = !generalPage && !retryBox && !historyView;
        const bool saved = !mainPicture || form.grab().save(QString::fromStdString(out), "PNG");
        std::printf("kuv-screenshot: %s, %s, language %d -> %s\n",
                    data.Proto->IsConnected() ? "connected" : "NOT connected",
                    kuv::FormControl<QLabel>(form, "PanelFirmware")->text().toStdString().c_str(), data.GetLanguageIndex(),
                    mainPicture ? out.c_str() : "(main window not saved)");
        result = saved && data.Proto->IsConnected() ? 0 : 1;
        if (retryBox) {
            // A pass whose unit was unplugged: the box offers to repeat it.
            form.ActionDisconnectEcuExecute();
            sim.Unplug();
            ui.SetParentWindow(&form);
            if (!SaveModal([&] { data.TransferItems(kuv::FromEcu, kuv::kGroupsAll, nullptr, nullptr); }, out,
                           "box"))
                result = 1;
            ui.SetParentWindow(nullptr);
        } else if (historyView) {
            FillHistory(data);
            form.ActionConnectEcuExecute();
            if (!SaveModal([&] { form.ActionHistoryExecute(); }, out, "history")) result = 1;
        } else if (generalPage) {
            QTimer::singleShot(0, &form, [&] {
                auto* editor = qobject_cast<kuv::TFormConfig*>(QApplication::activeModalWidget());
                if (!editor || !SaveGeneralPage(*editor, out)) result = 1;
                if (editor) editor->close();
            });
            kuv::FormControl<QPushButton>(form, "ButtonParam")->click();
        } else if (!editorPrefix.empty()) {
            // The editor runs modally; its pages are drawn once it is up.
            QTimer::singleShot(0, &form, [&] {
                auto* editor = qobject_cast<kuv::TFormConfig*>(QApplication::activeModalWidget());
                if (!editor || !SavePages(*editor, editorPrefix)) result = 1;
                if (editor) editor->close();
            });
            kuv::FormControl<QPushButton>(form, "ButtonParam")->click();
        }
        form.ActionDisconnectEcuExecute();
        form.close();
    });
    app->exec();
    return result;
}
