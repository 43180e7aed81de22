// The main window's support file (Ctrl+Shift+S, ButtonSupport): the list
// of what goes in is shown first, then the user picks where to save it.
#include "KuvPlus/Main/FormMain.h"

#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/SupportFile.h"
#include "KuvPlus/SupportZip/SupportZip.h"

#include <QtGlobal>

namespace kuv {

void TFormMain::ActionSupportExecute() {
    // No support file is started while the progress panel is showing.
    if (PanelProgress->isVisible()) return;
    // Looks each message up under the support section of the language texts, with the Italian text
    // as the built-in fallback.
    auto text = [this](const char* key, const char* builtIn) { return data_.LangText(kSupportSection, key, builtIn); };

    // The parts are collected once, so the list the user approves is exactly what WriteSupportZip
    // writes.
    const std::vector<TSupportPart> parts = CollectSupportParts(data_, {"KUV-Plus", qVersion()});
    std::string list;
    for (const TSupportPart& part : parts) list += "\n- " + part.Name + ": " + part.What;
    // Only an explicit Yes goes on; Yes is also the box's default answer.
    if (Box(TMsgKind::Question,
            text("MessSupportList", "Il file per l'assistenza conterrà:") + "\n" + list + "\n\n" +
                text("MessSupportAsk", "Salvare il file?"),
            TMsgButtons::YesNo, TMsgResult::Yes) != TMsgResult::Yes)
        return;

    TFileDialogRequest request;
    request.save = true;
    request.title = windowTitle().toStdString();
    request.filter = "Zip (*.zip)";
    request.folder = data_.DataFolder;
    request.fileName = SupportFileName();
    request.defaultSuffix = "zip";
    const std::string file = RunFileDialog(request);
    // An empty name means the dialog was cancelled.
    if (file.empty()) return;

    // A non-empty result is the reason for the failure, shown under the message.
    if (const std::string why = WriteSupportZip(file, parts); !why.empty()) {
        Box(TMsgKind::Error, text("MessSupportError", "Impossibile salvare il file per l'assistenza.") + "\n" + why);
        return;
    }
    Box(TMsgKind::Information,
        text("MessSupportSaved", "File per l'assistenza salvato. \nInviarlo all'assistenza del distributore.") +
            "\n" + file);
}

}  // namespace kuv
