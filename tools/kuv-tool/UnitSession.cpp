/*
 * Connects kuv-tool to a unit and reads configuration files. OpenUnit builds the data module and
 * connects it through TEcuConnection, with a listener that routes progress to the console bar. It
 * collects port reasons while connecting, so a failure prints them along with its own reason.
 * WriteToUnit runs OpenUnit and takes a snapshot, then loads text into the items and transfers
 * them to the unit. ReadConfigurationFile reads a container or plain file by its extension, then
 * applies the configuration check.
 */
#include "tools/kuv-tool/UnitSession.h"

#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/PortErrors.h"

#include "KuvPlus/IoData/ConfigCheck.h"
#include "KuvPlus/files/CipherContainer.h"
#include "common/FileUtil.h"
#include "common/Text.h"

#include <cstdio>
#include <utility>

namespace kuv::tool {

namespace {

// Why the unit on the port cannot be used, in the installer's words.
std::string ConnectReason(TConnectCode code, const std::string& portName) {
    switch (code) {
        case TConnectCode::NoUnit: return "no unit answers on " + portName;
        case TConnectCode::ConnectFailed: return "the unit on " + portName + " does not accept the connection";
        case TConnectCode::NotApplication: return "the unit on " + portName + " is not running its application";
        case TConnectCode::OtherFamily: return "the unit on " + portName + " is of another family";
        case TConnectCode::ToolTooOld: return "the unit on " + portName + " needs a newer program";
        case TConnectCode::Transfer: return "reading the unit's data failed";
        default: return "the unit on " + portName + " cannot be connected";
    }
}

}  // namespace

std::unique_ptr<TStreamDati> OpenUnit(TConsoleUi& ui, int port, const std::string& portName, TConsoleBar& bar,
                                      TConnectCode& code, TStreamDatiSetup setup) {
    // Set first, so a module that does not bind leaves NoUnit, which OpenUnitExit maps to
    // kExitNoUnit.
    code = TConnectCode::NoUnit;
    auto data = std::make_unique<TStreamDati>(ui, std::move(setup));
    if (!data->Bound()) return nullptr;  // the binding box was printed
    data->LoadDataMessages();
    struct TListener : TEcuConnection::TListener {
        explicit TListener(TConsoleBar& b) : bar(b) {}
        void InterfaceWarning() override {
            std::fprintf(stderr, "warning: the unit has functions this program does not cover\n");
        }
        TProgressBar* ProgressBar() override { return &bar; }
        TConsoleBar& bar;
    } listener(bar);
    TEcuConnection connection(*data);
    // Listening starts before Connect, so reasons for ports that fail while connecting are kept
    // for the print below.
    const TPortErrors ports(*data->Proto);
    code = connection.Connect(port, port, listener);
    // Ends the terminal bar's line before any failure text is printed.
    bar.Finish();
    if (code != TConnectCode::Ok) {
        data->Proto->Disconnect();
        std::fprintf(stderr, "%s\n", OnOneLine(ConnectReason(code, portName) + ConnectCodeSuffix(code)).c_str());
        ports.Print();
        return nullptr;
    }
    return data;
}

int WriteToUnit(const std::string& portName, TIniText text, const char* event) {
    TConsoleUi ui;
    TConsoleBar loading("reading");
    TConnectCode code;
    auto data = OpenUnit(ui, PortIndexOf(portName), portName, loading, code);
    if (!data) return kExitNoUnit;
    // The snapshot is taken before the transfers, so it holds the configuration the unit had
    // before this write.
    data->TakeSnapshot(event);

    // As the program loads a configuration file: text into memory, then
    // everything to the unit, which ends the configuration.
    if (!data->TransferItems(FromText, kGroupsAll, nullptr, &text)) return kExitTransfer;
    TConsoleBar bar("writing");
    const bool written = data->TransferItems(ToEcu, kGroupsAll, &bar, nullptr);
    bar.Finish();
    return written ? kExitDone : kExitTransfer;
}

bool IsContainerFile(const std::string& path) {
    // The suffix test ignores letter case: "X.C40" counts, and a path shorter than four characters
    // never does.
    return path.size() >= 4 && SameText(std::string_view(path).substr(path.size() - 4), ".c40");
}

std::string ReadConfigurationFile(const std::string& path, std::string* reason) {
    std::string content, why;
    if (!FileExists(path)) {
        why = "cannot be read";
    } else if (IsContainerFile(path)) {
        content = LoadCipherFile(path);
        if (content.empty()) why = "does not open as a custom configuration file";
    } else if (!ReadWholeFile(path, content)) {
        why = "cannot be read";
    }
    // The byte order mark is dropped from content of either kind before the check.
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
    // The configuration check runs only when reading gave no reason, so a reason names the first
    // failure.
    if (why.empty()) why = ConfigurationRefusal(content);
    if (why.empty()) return content;
    if (reason) *reason = path + " " + why;
    return {};
}

}  // namespace kuv::tool
