#include "common/qt/QtUiServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>

namespace kuv {

namespace {

QtMessageHandler previousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt falls back to a private folder of its own when the session has no
    // runtime folder, which is all a window program needs.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    previousHandler(type, context, message);
}

}  // namespace

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv) {
    if (!previousHandler) previousHandler = qInstallMessageHandler(QuietHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("KUV-Plus");
    return app;
}

void TQtUiServices::ProcessPendingEvents() {
    // Beside the window's thread (a job on the line) the window's own loop
    // turns while it waits.
    if (QThread::currentThread() != qApp->thread()) return;
    QApplication::processEvents();
}

void TQtUiServices::Terminate() {
    // The entry checks the flag before the event loop runs; a request made
    // while it runs ends it.
    terminateRequested_ = true;
    QTimer::singleShot(0, qApp, [] { QApplication::exit(1); });
}

TMsgResult TQtUiServices::ShowMessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                         TMsgButtons buttons, TMsgResult defaultAnswer) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case TMsgKind::Information: icon = QMessageBox::Information; break;
        case TMsgKind::Warning: icon = QMessageBox::Warning; break;
        case TMsgKind::Error: icon = QMessageBox::Critical; break;
        case TMsgKind::Question: icon = QMessageBox::Question; break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton,
                    parent_);
    switch (buttons) {
        case TMsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(defaultAnswer == TMsgResult::No ? QMessageBox::No : QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes ? TMsgResult::Yes : TMsgResult::No;
        case TMsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(defaultAnswer == TMsgResult::Cancel ? QMessageBox::Cancel : QMessageBox::Ok);
            return box.exec() == QMessageBox::Cancel ? TMsgResult::Cancel : TMsgResult::Ok;
        case TMsgButtons::Ok: break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return TMsgResult::Ok;
}

// A job on the line moves the bar from beside the window's thread: the
// window's thread draws it, in order, as soon as its loop turns.
void TQtProgressBar::SetMax(int max) {
    QMetaObject::invokeMethod(bar_, [bar = bar_, max] { bar->setMaximum(max); }, Qt::AutoConnection);
}
void TQtProgressBar::SetPosition(int position) {
    QMetaObject::invokeMethod(
        bar_, [bar = bar_, position] { bar->setValue(std::min(position, bar->maximum())); }, Qt::AutoConnection);
}

}  // namespace kuv
