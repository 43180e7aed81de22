// KUV-Plus entry: the application object, then the data module, then the
// main window, then the event loop. The exit code is 0 unless an unattended
// load named on the command line set another.
#include "FormMain.h"
#include "IoData/StreamDati.h"
#include "QtUiServices.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

void ShowException(const char* what) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromUtf8(what));
}

}  // namespace

int main(int argc, char** argv) {
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "KUV-Plus: no display available (set DISPLAY, or run under Xvfb).\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("KUV-Plus");
    QApplication::setApplicationDisplayName("KUV-Plus");
    app.setProperty("kuvExitCode", 0);

    int exitCode = 0;
    try {
        kuv::TQtUiServices ui;
        auto data = std::make_unique<kuv::TStreamDati>(ui);
        kuv::StreamDati = data.get();
        if (ui.TerminateRequested()) return 1;
        kuv::TFormMain form(*data);
        ui.SetParentWindow(&form);
        form.show();
        exitCode = app.exec();
        ui.SetParentWindow(nullptr);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("");
    }
    return exitCode;
}
