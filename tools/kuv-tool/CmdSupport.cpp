// kuv-tool support: the support file (IoData/SupportFile.h) from the
// command line. With --port the unit is connected first, as `read` does,
// so that the file holds that connection's trace and the unit; a unit that
// does not connect still gives a file, which is when it is needed most.
//
//   kuv-tool support --out FILE.zip [--port COMn]
//
// The list of what goes in is printed on standard output before the file
// is written. Exit codes: 0 written, 2 usage or the file could not be
// written (the reason on standard error).
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/ConsoleUi.h"
#include "tools/kuv-tool/UnitSession.h"

#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/IoData/SupportFile.h"
#include "KuvPlus/SupportZip/SupportZip.h"

#include <cstdio>
#include <memory>

namespace kuv::tool {

namespace {

struct TSupportArgs {
    std::string Out, Port;
};

int Support(const TSupportArgs& args) {
    TConsoleUi ui;
    TStreamDati data(ui);
    if (!args.Port.empty() && data.Bound()) {
        data.LoadDataMessages();
        TConsoleBar bar("reading");
        struct TListener : TEcuConnection::TListener {
            explicit TListener(TConsoleBar& b) : bar(b) {}
            TProgressBar* ProgressBar() override { return &bar; }
            TConsoleBar& bar;
        } listener(bar);
        TEcuConnection connection(data);
        const int port = PortIndexOf(args.Port);
        const TConnectCode code = connection.Connect(port, port, listener);
        bar.Finish();
        if (code != TConnectCode::Ok) {
            data.Proto->Disconnect();
            std::fprintf(stderr, "the unit on %s did not connect%s; the file holds what was seen\n", args.Port.c_str(),
                         ConnectCodeSuffix(code).c_str());
        } else {
            // The trace ends with the disconnection, as a finished job's does.
            data.Proto->Disconnect();
        }
    }
    const std::vector<TSupportPart> parts = CollectSupportParts(data, {"kuv-tool", "none"});
    std::fputs(SupportPartList(parts).c_str(), stdout);
    std::fflush(stdout);
    if (const std::string why = WriteSupportZip(args.Out, parts); !why.empty()) {
        std::fprintf(stderr, "kuv-tool support: %s\n", why.c_str());
        return kExitUsage;
    }
    std::fprintf(stderr, "support file written: %s\n", args.Out.c_str());
    return kExitDone;
}

const TCommandRegistration kSupport(
    "support", "write the support file for the distributor: versions, ports, protocol trace, last unit, settings",
    [](CLI::App& command) {
        auto args = std::make_shared<TSupportArgs>();
        AddOutOption(command, args->Out, "the support file written (zip)")->required();
        AddPortOption(command, args->Port)->required(false)->description("connect to the unit on this port first");
        RunsAs(command, [args] { return Support(*args); });
    });

}  // namespace

}  // namespace kuv::tool
