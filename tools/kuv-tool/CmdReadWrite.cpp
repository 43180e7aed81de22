// kuv-tool read / write: the unit's whole configuration to and from a
// configuration text (INI text, section "Default", one key per item or
// table row), through the same data module as the program.
//
//   kuv-tool read  --port COMn [--out FILE]   full read; text to FILE or stdout
//   kuv-tool write --port COMn FILE           FILE (or --file FILE) written to
//                                             the unit, then the configuration
//                                             is ended (the unit keeps it and
//                                             restarts)
//
// A FILE ending in ".c40" is a custom configuration file (cipher
// container); any other is plain text. Port COMn is port index n-1. Exit codes: 0 done, 1 no unit of this family
// running its application on the port (or no protocol library), 2 usage or
// file error, 3 the transfer failed.
#include "Command.h"
#include "ConsoleUi.h"
#include "PortErrors.h"

#include "IoData/EcuConnection.h"
#include "IoData/StreamDati.h"
#include "common/FileUtil.h"
#include "files/CipherContainer.h"

#include <cstdio>
#include <memory>

namespace kuv::tool {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitNoUnit = 1;
constexpr int kExitTransfer = 3;
constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 no unit of this family on the port (or no protocol library), 2 usage or file error, "
    "3 transfer failed.";

// Custom configuration files ("*.c40") are cipher containers; any other
// file is plain configuration text.
bool IsContainerFile(const std::string& path) {
    return path.size() >= 4 && SameText(std::string_view(path).substr(path.size() - 4), ".c40");
}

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

// The data module connected to the unit at `port` exactly as the program
// connects: identity and status checks, initialisation when the unit asks,
// and the whole configuration loaded. Prints the reason and returns none
// (with the code in `code`) when there is no such unit.
std::unique_ptr<TStreamDati> OpenUnit(TConsoleUi& ui, int port, const std::string& portName, TConsoleBar& bar,
                                      TConnectCode& code) {
    code = TConnectCode::NoUnit;
    auto data = std::make_unique<TStreamDati>(ui);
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
    {
        const TPortErrors ports(*data->Proto);
        code = connection.Connect(port, port, listener);
        bar.Finish();
        if (code != TConnectCode::Ok) {
            data->Proto->Disconnect();
            std::fprintf(stderr, "%s%s\n", ConnectReason(code, portName).c_str(), ConnectCodeSuffix(code).c_str());
            ports.Print();
            return nullptr;
        }
    }
    return data;
}

int Read(const std::string& portName, const std::string& out) {
    const int port = PortIndexOf(portName);
    TConsoleUi ui;
    TConsoleBar bar("reading");
    TConnectCode code;
    auto data = OpenUnit(ui, port, portName, bar, code);
    if (!data) return code == TConnectCode::Transfer ? kExitTransfer : kExitNoUnit;
    // A text pass on a connected unit would end the configuration (restart
    // the unit); reading must leave the unit as it was.
    data->Proto->Disconnect();
    TIniText text;
    if (!data->TransferItems(ToText, kGroupsAll, nullptr, &text)) return kExitTransfer;

    const std::string content = text.ToText();
    if (out.empty()) {
        std::fwrite(content.data(), 1, content.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitDone : kExitUsage;
    }
    if (!(IsContainerFile(out) ? SaveCipherFile(content, out) : WriteWholeFileAtomic(out, content))) {
        std::fprintf(stderr, "read: cannot write %s\n", out.c_str());
        return kExitUsage;
    }
    return kExitDone;
}

int Write(const std::string& portName, const std::string& file) {
    const int port = PortIndexOf(portName);
    std::string content;
    if (IsContainerFile(file)) content = LoadCipherFile(file);
    else ReadWholeFile(file, content);
    if (content.empty()) {
        std::fprintf(stderr, "write: no configuration text in %s\n", file.c_str());
        return kExitUsage;
    }
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
    TIniText text(content);

    TConsoleUi ui;
    TConsoleBar loading("reading");
    TConnectCode code;
    auto data = OpenUnit(ui, port, portName, loading, code);
    if (!data) return kExitNoUnit;

    // As the program loads a configuration file: text into memory, then
    // everything to the unit, which ends the configuration.
    if (!data->TransferItems(FromText, kGroupsAll, nullptr, &text)) return kExitTransfer;
    TConsoleBar bar("writing");
    const bool written = data->TransferItems(ToEcu, kGroupsAll, &bar, nullptr);
    bar.Finish();
    return written ? kExitDone : kExitTransfer;
}

struct TUnitArgs {
    std::string Port;
    std::string File;
};

const TCommandRegistration kRead("read", "read the unit's whole configuration", [](CLI::App& command) {
    auto args = std::make_shared<TUnitArgs>();
    AddPortOption(command, args->Port);
    AddOutOption(command, args->File,
                 "where the configuration goes (*.c40: a custom configuration file, "
                 "otherwise text); standard output without it");
    command.footer(kExitCodes);
    RunsAs(command, [args] { return Read(args->Port, args->File); });
});

const TCommandRegistration kWrite("write", "write a configuration into the unit, which keeps it and restarts",
                                  [](CLI::App& command) {
    auto args = std::make_shared<TUnitArgs>();
    AddPortOption(command, args->Port);
    AddFileOption(command, args->File, "the configuration (*.c40: a custom configuration file, otherwise text)", "FILE")
        ->required();
    command.footer(kExitCodes);
    RunsAs(command, [args] { return Write(args->Port, args->File); });
});

}  // namespace

}  // namespace kuv::tool
