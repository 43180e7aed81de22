// KUV-Update entry. The program's own file name says what it does (see
// Engine/StartModule.h): the shipped file starts its copy, the copy shows
// the wizard, any other name ends at once. No command-line parameter is
// read.
#include "KuvUpdate/Engine/StartModule.h"
#include "KuvUpdate/Engine/UpdateSettings.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "KuvUpdate/Engine/Updater.h"
#include "KuvUpdate/Main/MainForm.h"
#include "common/qt/QtUiServices.h"
#include "common/platform/Desktop.h"
#include "common/platform/Folders.h"
#include "common/platform/Process.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace kuv::update;
    const std::string self = kuv::platform::ProgramFile();
    const TStartRole role = StartRoleOf(self);
    if (role == TStartRole::Nothing) return 0;
    if (!kuv::platform::DesktopAvailable()) {
        std::fprintf(stderr, "KUV-Update: no display available (set DISPLAY, or run under Xvfb)\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("KUV-Update");
    kuv::TQtUiServices ui(kWizardCaption);

    // A program the system's package manager installed is updated by it;
    // the updater writes nothing into the system's folders.
    const std::string packageManager = ReadUpdateSettings(kuv::platform::ProgramFolder()).packageManager;
    if (!packageManager.empty()) {
        ui.MessageBox(kuv::TMsgKind::Information, kStartCaption, PackagedText(packageManager));
        return 0;
    }

    if (role == TStartRole::CopyAndStart) {
        const auto failure = CopyAndStartUpdater(self, PlatformFileSystem(), kuv::platform::LaunchProgram);
        if (failure) ui.MessageBox(kuv::TMsgKind::Error, kStartCaption, *failure);
        return 0;
    }

    TWizardSetup setup;
    setup.folders = WizardFolders(kuv::platform::ProgramFolder(), kuv::platform::DocumentsFolder());
    setup.settings = ReadUpdateSettings(setup.folders.program);
    setup.languageBlock = LanguageBlock(UserPrimaryLanguage());
    TMainForm form(setup, ui);
    ui.SetParentWindow(&form);
    form.show();
    return app.exec();
}
