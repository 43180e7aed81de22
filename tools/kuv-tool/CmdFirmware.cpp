// kuv-tool firmware: reprogramming the unit from a firmware image, as the
// window's button does, and building and showing images.
//
//   kuv-tool firmware --port COMn FILE.m40 [--config FILE]
//       checks the whole image before the port opens, then programs the
//       unit (one in its boot loader, or one refusing the connection, is
//       programmed directly) and writes its configuration back, or FILE's
//       (*.c40 or text) with --config
//   kuv-tool firmware pack IN.s19|IN.hex OUT.m40 [--model N] [--submodels 3,5] [--version 1.1]
//   kuv-tool firmware info FILE.m40
//
// Exit codes of the first form: 0 done, 1 no usable unit, 2 usage, or the
// image refused before the download, 3 the download failed three times
// (the unit waits in its boot loader: the same command programs it), 4
// programmed, but reconnecting or writing the configuration back failed.
#include "Command.h"
#include "ConsoleUi.h"
#include "PortErrors.h"

#include "IoData/EcuConnection.h"
#include "IoData/FirmwareProgramming.h"
#include "IoData/StreamDati.h"
#include "common/FileUtil.h"
#include "files/CipherContainer.h"
#include "files/FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

namespace kuv::tool {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitNoUnit = 1;
constexpr int kExitDownload = 3;
constexpr int kExitAfterDownload = 4;
constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 no usable unit, 2 usage or image refused before the download, 3 download failed "
    "three times (the unit waits in its boot loader; the same command programs it), 4 programmed, but reconnecting "
    "or writing the configuration back failed.";

int Refuse(const std::string& what) {
    std::fprintf(stderr, "firmware: %s\n", what.c_str());
    return kExitUsage;
}

// The image of `file` read, deciphered and checked through; its reason
// printed otherwise.
bool ReadImage(const std::string& file, TFirmwareBlock& block) {
    if (!LoadFirmwareImage(file, block)) {
        Refuse(file + ": not a readable firmware image" + FirmwareCodeSuffix("P08"));
        return false;
    }
    if (!ReadFirmwareDescriptor(FirmwareText(block))) {
        Refuse(file + ": no image header" + FirmwareCodeSuffix("P09/5"));
        return false;
    }
    std::string why;
    if (!ValidateFirmwareText(FirmwareText(block), &why)) {
        Refuse(file + ": damaged image, " + why + FirmwareCodeSuffix("P08"));
        return false;
    }
    return true;
}

// The window's boxes and panels, on the console.
class TToolListener final : public TFirmwareProgramming::TListener, public TNotifyTarget {
public:
    TToolListener(TStreamDati& data, TEcuConnection& connection, int port)
        : data_(data), connection_(connection), port_(port) {}

    TConnectCode ConnectUnit() override {
        TConsoleBar bar("reading");
        bar_ = &bar;
        const TConnectCode code = connection_.Connect(port_, port_, *this);
        bar.Finish();
        bar_ = nullptr;
        if (code != TConnectCode::Ok) {
            data_.Proto->Disconnect();
            data_.ResetItems();
            std::fprintf(stderr, "firmware: the unit does not connect; programming it directly%s\n",
                         ConnectCodeSuffix(code).c_str());
        }
        return code;
    }
    void InterfaceWarning() override {
        std::fprintf(stderr, "warning: the unit has functions this program does not cover\n");
    }
    TProgressBar* ProgressBar() override { return bar_; }
    TNotifyTarget* Notifications() override { return this; }
    void Programming() override { Begin("programming"); }
    void AttemptFailed(int result) override {
        End();
        std::fprintf(stderr, "firmware: the download failed%s; trying again\n",
                     FirmwareCodeSuffix(DownloadCode(result)).c_str());
        Begin("programming");
    }
    void Reconnecting() override { End(); }
    void WritingConfiguration() override { Begin("writing"); }
    void End() {
        if (owned_) owned_->Finish();
        owned_.reset();
        bar_ = nullptr;
    }

    void Post(uint32_t, intptr_t, intptr_t) override {}
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t) override {
        if (message == WM_PROTO_PROGRESS && bar_) bar_->SetPosition(int(std::min<intptr_t>(wParam, 100)));
        return 0;
    }

private:
    void Begin(const char* label) {
        End();
        owned_ = std::make_unique<TConsoleBar>(label);
        owned_->SetMax(100);
        bar_ = owned_.get();
    }

    TStreamDati& data_;
    TEcuConnection& connection_;
    int port_;
    TConsoleBar* bar_ = nullptr;
    std::unique_ptr<TConsoleBar> owned_;
};

int Program(const std::string& portName, const std::string& file, const std::string& configFile) {
    if (portName.empty()) return Refuse("--port is required");
    TFirmwareBlock block;
    if (!ReadImage(file, block)) return kExitUsage;
    TIniText config;
    if (!configFile.empty()) {
        std::string content;
        if (configFile.size() >= 4 && SameText(std::string_view(configFile).substr(configFile.size() - 4), ".c40"))
            content = LoadCipherFile(configFile);
        else
            ReadWholeFile(configFile, content);
        if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
        if (content.empty()) return Refuse("no configuration text in " + configFile);
        config.LoadFromText(content);
    }

    const int port = PortIndexOf(portName);
    TConsoleUi ui;
    TStreamDati data(ui);
    if (!data.Bound()) return kExitNoUnit;  // the binding box was printed
    data.LoadDataMessages();
    TEcuConnection connection(data);
    TFirmwareProgramming programming(data, connection);
    programming.SetPortRange(port, port);
    TToolListener listener(data, connection, port);
    TProgramOutcome outcome;
    {
        const TPortErrors ports(*data.Proto);
        outcome = programming.Run(file, listener, configFile.empty() ? nullptr : &config);
        listener.End();
        if (outcome.Stage == TProgramStage::Refused && outcome.Code == "P01") ports.Print();
    }
    data.Proto->Disconnect();
    switch (outcome.Stage) {
        case TProgramStage::Done:
            std::fprintf(stderr, "firmware: the unit runs its new firmware (%s) and has its configuration back\n",
                         connection.FirmwareText().substr(1).c_str());
            return kExitDone;
        case TProgramStage::Refused:
            if (outcome.Code.rfind("P09", 0) == 0 || outcome.Code == "P08") {
                std::fprintf(stderr, "firmware: the image does not fit the unit on %s%s\n", portName.c_str(),
                             FirmwareCodeSuffix(outcome.Code).c_str());
                return kExitUsage;
            }
            std::fprintf(stderr, "firmware: no usable unit on %s%s\n", portName.c_str(),
                         FirmwareCodeSuffix(outcome.Code).c_str());
            return kExitNoUnit;
        case TProgramStage::DownloadFailed:
            std::fprintf(stderr,
                         "firmware: the download failed three times%s. The unit may wait in its boot loader: check "
                         "the cable and run the same command again to program it.\n",
                         FirmwareCodeSuffix(outcome.Code).c_str());
            return kExitDownload;
        case TProgramStage::ReconnectFailed:
            std::fprintf(stderr, "firmware: programmed, but the unit does not connect again%s\n",
                         ConnectCodeSuffix(outcome.Connect).c_str());
            return kExitAfterDownload;
        case TProgramStage::WriteBackFailed:
            std::fprintf(stderr, "firmware: programmed, but writing the configuration back failed\n");
            return kExitAfterDownload;
    }
    return kExitAfterDownload;
}

// "3,5,7" -> bits 3, 5 and 7.
bool SubModelMask(const std::string& list, int& mask) {
    mask = 0;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.size() != 1 || item[0] < '0' || item[0] > '7') return false;
        mask |= 1 << (item[0] - '0');
    }
    return mask != 0;
}

struct TPackArgs {
    std::string In, Out, SubModels = "3,4,5,6,7", Version = "1.1", Title = "KUV40";
    int Model = kProgramApplication;
};

int Pack(const TPackArgs& a) {
    std::string input;
    if (!ReadWholeFile(a.In, input)) return Refuse("cannot read " + a.In);
    TProgramMemory memory;
    uint32_t entry = 0;
    std::string error;
    if (!ReadProgramText(input, memory, entry, error)) return Refuse(a.In + ": " + error);
    TFirmwareDescriptor d;
    d.Family = kFamilyKuv40;
    d.Model = a.Model;
    if (!SubModelMask(a.SubModels, d.SubModels)) return Refuse("--submodels takes digits 0-7, e.g. 3,5,7");
    int major = 0, minor = 0;
    char end = 0;
    if (std::sscanf(a.Version.c_str(), "%d.%d%c", &major, &minor, &end) != 2 || major < 0 || major > 255 ||
        minor < 0 || minor > 255)
        return Refuse("--version takes MAJOR.MINOR, e.g. 1.1");
    d.Version = major * 256 + minor;
    if (!SaveFirmwareImage(BuildFirmwareText(memory, entry, d, a.Title), a.Out)) return Refuse("cannot write " + a.Out);
    std::fprintf(stderr, "firmware: %s: %zu program bytes\n", a.Out.c_str(), memory.size());
    return kExitDone;
}

int Info(const std::string& file) {
    TFirmwareBlock block;
    if (!LoadFirmwareImage(file, block)) return Refuse(file + ": not a readable firmware image");
    const std::string_view text = FirmwareText(block);
    if (const auto d = ReadFirmwareDescriptor(text)) {
        std::printf("family: 0x%02X\nmodel: 0x%02X\nsub-models:", d->Family, d->Model);
        for (int n = 0; n < 8; ++n)
            if (d->SubModels & (1 << n)) std::printf(" %d", n);
        std::printf("\nversion: %d.%d\n", d->Version >> 8, d->Version & 0xFF);
    } else {
        std::printf("descriptor: none (P09/5)\n");
    }
    int headers = 0, data = 0, ends = 0, lines = 0;
    TProgramMemory memory;
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t cr = std::min(text.find('\r', start), text.size());
        if (const auto record = ParseSRecord(text.substr(start, cr - start))) {
            if (record->Type == '0') {
                if (++headers == 3) std::printf("title: %.*s\n", int(record->Data.size()), reinterpret_cast<const char*>(record->Data.data()));
            } else if (record->Type >= '1' && record->Type <= '3') {
                ++data;
                uint32_t address = record->Address;
                for (uint8_t b : record->Data) memory[address++] = b;
            } else if (record->Type >= '7') {
                ++ends;
            }
        }
        start = cr + 2;
    }
    std::printf("records: %d lines, %d header, %d data, %d end\n", lines, headers, data, ends);
    if (!memory.empty())
        std::printf("program: %zu bytes, 0x%X to 0x%X\n", memory.size(), memory.begin()->first, memory.rbegin()->first);
    std::string why;
    const bool whole = ValidateFirmwareText(text, &why);
    std::printf("image: %s\n", whole ? "whole" : ("damaged, " + why).c_str());
    return whole ? kExitDone : kExitUsage;
}

struct TProgramArgs {
    std::string Port, File, Config;
};

const TCommandRegistration kFirmware("firmware", "reprogram the unit from a firmware image (*.m40); build and show images",
                                     [](CLI::App& command) {
    auto args = std::make_shared<TProgramArgs>();
    AddPortOption(command, args->Port)->required(false);
    AddFileOption(command, args->File, "the firmware image (*.m40)", "FILE");
    command.add_option("--config", args->Config,
                       "the configuration written back (*.c40: a custom configuration file, otherwise text) in place "
                       "of the unit's own")
        ->type_name("FILE");
    command.footer(kExitCodes);
    command.require_subcommand(0, 1);
    RunsAs(command, [args] {
        if (args->File.empty()) return Refuse("FILE is required");
        return Program(args->Port, args->File, args->Config);
    });

    CLI::App& pack = *command.add_subcommand("pack", "build a firmware image from S-records or Intel HEX");
    auto packArgs = std::make_shared<TPackArgs>();
    pack.add_option("IN", packArgs->In, "the program (S-records or Intel HEX)")->required()->type_name("FILE");
    pack.add_option("OUT", packArgs->Out, "the image written (*.m40)")->required()->type_name("FILE");
    pack.add_option("--model", packArgs->Model, "program code of the unit's application (default 96 = 0x60)")
        ->check(CLI::Range(0, 255));
    pack.add_option("--submodels", packArgs->SubModels, "sub-models the image suits (default 3,4,5,6,7)");
    pack.add_option("--version", packArgs->Version, "firmware version MAJOR.MINOR (default 1.1)");
    pack.add_option("--title", packArgs->Title, "text of the third header record (default KUV40)");
    RunsAs(pack, [packArgs] { return Pack(*packArgs); });

    CLI::App& info = *command.add_subcommand("info", "show an image's descriptor and records, and whether it is whole");
    auto infoFile = std::make_shared<std::string>();
    AddFileOption(info, *infoFile, "the firmware image (*.m40)", "FILE")->required();
    RunsAs(info, [infoFile] { return Info(*infoFile); });
});

}  // namespace

}  // namespace kuv::tool
