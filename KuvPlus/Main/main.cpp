// KUV-Plus entry: the application object, then the data module, then the
// main window, then the event loop.
//
//   KUV-Plus                      the window, for a person
//   KUV-Plus COMn file.c40        unattended load of a configuration file
//                                 into the unit on COMn; exit code 0 written,
//                                 1 no unit, 2 no configuration in the file,
//                                 3 writing failed
//
// An unattended run never waits for a person: boxes go to standard error
// with their default answer, and without a display the window is drawn
// off screen.
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/Main/FormMain.h"
#include "common/platform/Desktop.h"
#include "common/qt/QtUiServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    const bool unattended = argc > 1;
    if (!kuv::platform::DesktopAvailable()) {
        if (!unattended) {
            std::fprintf(stderr,
                         "KUV-Plus: no display available (set DISPLAY, or run under Xvfb); "
                         "without a display only the unattended load runs: KUV-Plus COMn file.c40\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const auto app = kuv::CreateApplication(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    kuv::TQtUiServices ui(kuv::kApplicationTitle);
    ui.SetUnattended(unattended);
    int exitCode = 0;
    try {
        auto data = std::make_unique<kuv::TStreamDati>(ui);
        if (ui.TerminateRequested()) return 1;
        kuv::TFormMain form(*data);
        ui.SetParentWindow(&form);
        form.show();
        if (unattended) QTimer::singleShot(0, &form, [&form, &arguments] { form.CommandLineLoad(arguments); });
        app->exec();
        exitCode = form.ExitCode();
        ui.SetParentWindow(nullptr);
    } catch (const std::exception& e) {
        ui.MessageBox(kuv::TMsgKind::Error, "KUV-Plus", e.what());
        exitCode = 1;
    } catch (...) {
        ui.MessageBox(kuv::TMsgKind::Error, "KUV-Plus", "");
        exitCode = 1;
    }
    return exitCode;
}
