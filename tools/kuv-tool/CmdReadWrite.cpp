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
// container); any other is plain text. A file that holds no configuration
// (ConfigCheck.h: empty, binary, no entry of the items) is refused before
// the port is opened. Port COMn is port index n-1. Exit codes: 0 done, 1 no
// unit of this family running its application on the port (or no protocol
// library), 2 usage or file error, 3 the transfer failed.
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/UnitSession.h"

#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/files/CipherContainer.h"
#include "common/FileUtil.h"

#include <cstdio>
#include <memory>

namespace kuv::tool {

namespace {

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 no unit of this family on the port (or no protocol library), 2 usage or file error, "
    "3 transfer failed.";

int Read(const std::string& portName, const std::string& out) {
    const int port = PortIndexOf(portName);
    TConsoleUi ui;
    TConsoleBar bar("reading");
    TConnectCode code;
    auto data = OpenUnit(ui, port, portName, bar, code);
    if (!data) return OpenUnitExit(code);
    data->TakeSnapshot(kEventRead);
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
    std::string reason;
    const std::string content = ReadConfigurationFile(file, &reason);
    if (content.empty()) {
        std::fprintf(stderr, "write: %s; nothing was written\n", reason.c_str());
        return kExitUsage;
    }
    return WriteToUnit(portName, TIniText(content), kEventWrite);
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
