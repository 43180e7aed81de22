// kuv-tool scan / identify: find the ECU on the serial ports and show what
// it says about itself. The protocol library is loaded exactly as the main
// program loads it: by file name from the program folder, through its two
// exports, configured with the main program's settings.
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/PortErrors.h"

#include "common/ProtoKuvLibrary.h"
#include "common/platform/Folders.h"
#include "common/platform/Process.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kuv::tool {

namespace {

// The protocol library beside kuv-tool with its object set up, or none
// (the reason printed).
class TLoadedProtocol {
public:
    TLoadedProtocol() {
        const std::string path = TProtoKuvLibrary::FileIn(platform::ProgramFolder());
        switch (library_.Load(path)) {
            case TProtoKuvLibrary::TLoad::Loaded:
                Proto = library_.Object();
                ApplyProgramSettings(*Proto, 0);
                break;
            case TProtoKuvLibrary::TLoad::NoLibrary:
                std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), library_.SystemError().c_str());
                break;
            case TProtoKuvLibrary::TLoad::NoExports:
                std::fprintf(stderr, "%s lacks %s or %s\n", path.c_str(), kCreateExportName, kDestroyExportName);
                break;
            case TProtoKuvLibrary::TLoad::NoObject:
                std::fprintf(stderr, "the protocol library could not create its object\n");
                break;
        }
    }

    TProtoKuv* Proto = nullptr;

private:
    TProtoKuvLibrary library_;
};

std::string Hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

void PrintIdentity(int portIndex, const TKuvIdentity& id) {
    std::printf("port: COM%d\n", portIndex + 1);
    std::printf("family: %s%s\n", Hex(id.Family).c_str(), id.Family == kFamilyKuv40 ? " (KUV40)" : "");
    if (id.Program == kProgramBootLoader)
        std::printf("running: boot loader (of application %s)\n", Hex(id.BootAppCode).c_str());
    else if (id.Program == kProgramApplication)
        std::printf("running: application\n");
    else
        std::printf("running: unknown program %s\n", Hex(id.Program).c_str());
    std::printf("firmware: %d.%d\n", id.FwMajor, id.FwMinor);
    std::printf("identity: %s %s %s %s %s %s\n", Hex(id.Family).c_str(), Hex(id.Program).c_str(),
                Hex(id.FwMinor).c_str(), Hex(id.FwMajor).c_str(), Hex(id.BootAppCode).c_str(),
                Hex(id.Extra).c_str());
}

int RunScan(bool sequential) {
    // The scan asks every port at once, unless asked for one after the
    // other.
    if (sequential) platform::SetEnvironmentValue(kSequentialScanVariable, "1");
    TLoadedProtocol lib;
    if (!lib.Proto) return kExitUsage;
    TKuvIdentity id;
    const TPortErrors ports(*lib.Proto);
    if (!lib.Proto->ScanAllPorts(id)) {
        std::fprintf(stderr, "no unit answered on any port\n");
        ports.Print();  // those that would not open
        return 1;
    }
    PrintIdentity(lib.Proto->GetComPort(), id);
    lib.Proto->ClosePort();
    return 0;
}

int RunIdentify(const std::string& portName) {
    const int port = PortIndexOf(portName);
    TLoadedProtocol lib;
    if (!lib.Proto) return kExitUsage;
    lib.Proto->SetComPort(port);
    lib.Proto->SuspendAutoDisconnect();  // a single question, nothing to drop
    TKuvIdentity id;
    const TPortErrors ports(*lib.Proto);
    const bool ok = lib.Proto->ReadIdentity(id);
    lib.Proto->ResumeAutoDisconnect();
    if (!ok) {
        const int flags = lib.Proto->GetErrorFlags();
        if (flags & efPortFailed)
            std::fprintf(stderr, "COM%d cannot be opened: %s\n", port + 1, ports.For(port).c_str());
        else
            std::fprintf(stderr, "no unit answered on COM%d (error flags 0x%X)\n", port + 1, unsigned(flags));
        return 1;
    }
    PrintIdentity(port, id);
    lib.Proto->ClosePort();
    return 0;
}

const TCommandRegistration kScan("scan", "find the unit on the serial ports and show its identity",
                                 [](CLI::App& command) {
                                     AddTraceOption(command);
                                     auto sequential = std::make_shared<bool>(false);
                                     command.add_flag("--sequential", *sequential,
                                                      "ask the ports one after the other, not all at once");
                                     RunsAs(command, [sequential] { return RunScan(*sequential); });
                                 });

const TCommandRegistration kIdentify("identify", "show the identity of the unit on one port", [](CLI::App& command) {
    auto portName = std::make_shared<std::string>();
    AddPortOption(command, *portName);
    RunsAs(command, [portName] { return RunIdentify(*portName); });
});

}  // namespace

}  // namespace kuv::tool
