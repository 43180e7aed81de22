// kuv-tool firmware: reprogramming the unit from a firmware image, as the
// window's button does, and building and showing images.
//
//   kuv-tool firmware --port COMn FILE.m40 [--config FILE | --from-history] [--force]
//       checks the whole image before the port opens, then programs the
//       unit (one in its boot loader, or one refusing the connection, is
//       programmed directly) and writes its configuration back: the one
//       read from it first, or FILE's (*.c40 or text) with --config. A unit
//       whose configuration was not read first (found in its boot loader)
//       gets its newest snapshot from the history with --from-history, and
//       nothing otherwise; a unit whose application runs but whose
//       configuration cannot be read is programmed only with --force.
//   kuv-tool firmware pack IN.s19|IN.hex OUT.m40 [--model N] [--submodels 3,5] [--version 1.1]
//   kuv-tool firmware info FILE.m40
//
// Exit codes of the first form: 0 done, 1 no usable unit, or one whose
// configuration cannot be read (without --force), 2 usage, or the image
// refused before the download, 3 the download failed three times (the unit
// waits in its boot loader: the same command programs it), 4 programmed,
// but reconnecting or writing a configuration back failed, or no
// configuration was written back. `info`: 0 this program accepts the
// image, 2 it does not (or the file is no readable image).
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/ConsoleUi.h"
#include "tools/kuv-tool/PortErrors.h"

#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/FirmwareProgramming.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/FirmwareImage.h"
#include "common/FileUtil.h"
#include "common/Text.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace kuv::tool {

namespace {

// The exit codes of the first form; code 2 is kExitUsage, which Refuse returns, so it is not
// repeated here.
constexpr int kExitDone = 0;
constexpr int kExitNoUnit = 1;
constexpr int kExitDownload = 3;
constexpr int kExitAfterDownload = 4;
// This text is the help footer of the firmware command (see the registration below), so it must
// change together with the constants above and with what Program returns.
constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 no usable unit, or its configuration cannot be read (see --force), 2 usage or image "
    "refused before the download, 3 download failed three times (the unit waits in its boot loader; the same "
    "command programs it), 4 programmed, but reconnecting or writing a configuration back failed, or no "
    "configuration was written back.";

// Prints the reason after "firmware:" on standard error and gives back 2, so callers can write
// `return Refuse(...)`; ReadImage calls it only to print and drops the value.
int Refuse(const std::string& what) {
    std::fprintf(stderr, "firmware: %s\n", what.c_str());
    return kExitUsage;
}

// " (ERR.CODE: P08)": a code on the line of its message.
std::string Code(const std::string& code) { return " (ERR.CODE: " + code + ")"; }

// The image of `file` read, deciphered and checked through; its reason
// printed otherwise.
bool ReadImage(const std::string& file, TFirmwareBlock& block) {
    std::string why;
    // Three checks in a fixed order, each ending at its first failure with one reason printed: the
    // file loads and deciphers (P08), its text has a descriptor (P09/5), the whole text validates
    // (P08). The same `why` serves both calls that fill it.
    if (!LoadFirmwareImage(file, block, &why)) {
        Refuse(file + ": not a readable firmware image, " + why + Code("P08"));
        return false;
    }
    // The header is checked before the whole text, so an image lacking its descriptor is reported
    // as P09/5 rather than as damaged.
    if (!ReadFirmwareDescriptor(FirmwareText(block))) {
        Refuse(file + ": no image header" + Code("P09/5"));
        return false;
    }
    if (!ValidateFirmwareText(FirmwareText(block), &why)) {
        Refuse(file + ": damaged image, " + why + Code("P08"));
        return false;
    }
    return true;
}

// A program or image this machine has no memory for ends with its reason,
// not with the process torn down.
int WithinMemory(const std::function<int()>& run) {
    // The result of `run` is passed through unchanged; only std::bad_alloc is caught and becomes
    // exit 2 with "not enough memory". Any other exception goes on to the caller.
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return Refuse("not enough memory");
    }
}

// "2026-12-16 12:43:21 UTC" of "2026-12-16T12:43:21Z".
std::string ShownTime(std::string time) {
    // Only the exact 20-character form is rewritten, e.g. "2026-12-16T12:43:21Z" gives
    // "2026-12-16" + " " + "12:43:21" + " UTC". Any other string, empty included, comes back as it
    // was.
    if (time.size() == 20 && time[10] == 'T' && time[19] == 'Z') time = time.substr(0, 10) + " " + time.substr(11, 8) + " UTC";
    return time;
}

// The window's boxes and panels, on the console.
class TToolListener final : public TFirmwareProgramming::TListener, public TNotifyTarget {
public:
    // Holds references to `data` and `connection`, so both must outlive the listener; Program
    // declares them before it. The one port is passed as both ends of the connect range.
    TToolListener(TStreamDati& data, TEcuConnection& connection, int port)
        : data_(data), connection_(connection), port_(port) {}

    TConnectCode ConnectUnit() override {
        // The bar lives only for the connect; bar_ points at it meanwhile so ProgressBar() and
        // Send() move it, and it is cleared before the local bar is destroyed.
        TConsoleBar bar("reading");
        bar_ = &bar;
        const TConnectCode code = connection_.Connect(port_, port_, *this);
        bar.Finish();
        bar_ = nullptr;
        // A failed connect leaves the protocol disconnected and the items reset before the code
        // goes back to the caller.
        if (code != TConnectCode::Ok) {
            data_.Proto->Disconnect();
            data_.ResetItems();
        }
        return code;
    }
    bool ProgramUnread(TConnectCode code) override {
        // Programming a unit whose configuration could not be read is allowed only with --force;
        // the connect code's suffix is printed on one line with the notice.
        if (!force_) return false;
        std::fprintf(stderr, "firmware: the unit's configuration could not be read; programming it directly (--force)%s\n",
                     OnOneLine(ConnectCodeSuffix(code)).c_str());
        return true;
    }
    bool OfferSnapshot(const TSnapshotInfo& snapshot) override {
        // The newest snapshot is accepted only with --from-history; its time and name are printed
        // before it is written.
        if (!fromHistory_) return false;
        std::fprintf(stderr, "firmware: writing back the unit's newest snapshot (%s, \"%s\")\n",
                     ShownTime(snapshot.Time).c_str(), snapshot.Name.c_str());
        return true;
    }
    // Must be called before programming.Run, because the two answers above read these flags; left
    // unset, both default to declining.
    void SetChoices(bool force, bool fromHistory) {
        force_ = force;
        fromHistory_ = fromHistory;
    }
    void InterfaceWarning() override {
        std::fprintf(stderr, "warning: the unit has functions this program does not cover\n");
    }
    // The bar now current: the local one of ConnectUnit, the owned one opened by Begin, or null
    // between stages.
    TProgressBar* ProgressBar() override { return bar_; }
    TNotifyTarget* Notifications() override { return this; }
    void Programming() override { Begin("programming"); }
    // Each failed attempt closes its bar, prints the download code, and opens a fresh
    // "programming" bar for the next try.
    void AttemptFailed(int result) override {
        End();
        std::fprintf(stderr, "firmware: the download failed%s; trying again\n", Code(DownloadCode(result)).c_str());
        Begin("programming");
    }
    // Reconnecting only closes the programming bar; the connect itself opens its own bar in
    // ConnectUnit.
    void Reconnecting() override { End(); }
    void WritingConfiguration() override { Begin("writing"); }
    // Finishes the owned bar if there is one; with none open it only clears bar_. Program calls it
    // once Run returns, so no bar is left open when the result is printed.
    void End() {
        if (owned_) owned_->Finish();
        owned_.reset();
        bar_ = nullptr;
    }

    // Posted messages are ignored; progress arrives only through Send, which always answers 0.
    void Post(uint32_t, intptr_t, intptr_t) override {}
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t) override {
        // The position is capped at 100 to match SetMax(100) in Begin, e.g. a wParam of 130 shows
        // as 100. Without a current bar the message is ignored.
        if (message == WM_PROTO_PROGRESS && bar_) bar_->SetPosition(int(std::min<intptr_t>(wParam, 100)));
        return 0;
    }

private:
    // Closes any previous bar first so that only one console bar is live; the new bar runs from 0
    // to 100.
    void Begin(const char* label) {
        End();
        owned_ = std::make_unique<TConsoleBar>(label);
        owned_->SetMax(100);
        bar_ = owned_.get();
    }

    TStreamDati& data_;
    TEcuConnection& connection_;
    int port_;
    // bar_ does not own its bar: it points either at owned_ or at the local bar of ConnectUnit.
    TConsoleBar* bar_ = nullptr;
    std::unique_ptr<TConsoleBar> owned_;
    bool force_ = false;
    bool fromHistory_ = false;
};

// The options of the first form; an empty Config means --config was not given.
struct TProgramArgs {
    std::string Port, File, Config;
    bool FromHistory = false, Force = false;
};

// What a unit that got no configuration back holds, why, and what brings
// its snapshot back.
void SayNotWrittenBack(const TProgramOutcome& outcome, const TProgramArgs& a, const std::string& firmware) {
    std::string why;
    // Declined and None get the same message, which names both options that would have supplied a
    // configuration.
    switch (outcome.NoConfig) {
        case TNoConfig::IdentityUnreadable: why = "its identifier could not be read after programming"; break;
        case TNoConfig::NoSnapshot:
            why = "its configuration was not read before programming, and the history holds no snapshot of the "
                  "unit " + outcome.Unit;
            break;
        case TNoConfig::SnapshotUnreadable: why = "its newest snapshot gives no configuration"; break;
        case TNoConfig::Declined:
        case TNoConfig::None:
            why = "its configuration was not read before programming (the unit waited in its boot loader, or "
                  "would not connect), and neither --config nor --from-history was given";
            break;
    }
    std::fprintf(stderr,
                 "firmware: the unit runs its new firmware (%s), but no configuration was written back: %s. It "
                 "holds what the new firmware left in it%s.\n",
                 firmware.c_str(), why.c_str(), outcome.RetainedWritten ? " and its retained blocks" : "");
    // The restore hint appears only when the outcome names a snapshot file; its UNIT/FILE path is
    // the form that history restore accepts.
    if (!outcome.Snapshot.File.empty())
        std::fprintf(stderr,
                     "firmware: its newest snapshot (%s, \"%s\") goes back with: kuv-tool history restore --port %s "
                     "%s/%s\n",
                     ShownTime(outcome.Snapshot.Time).c_str(), outcome.Snapshot.Name.c_str(), a.Port.c_str(),
                     outcome.Unit.c_str(), outcome.Snapshot.File.c_str());
}

int Program(const TProgramArgs& a) {
    // The port is checked here rather than by the parser, since the option is not required and
    // pack and info run without it.
    if (a.Port.empty()) return Refuse("--port is required");
    TFirmwareBlock block;
    // The whole image is checked before any port opens; the block is then cleared, and Run is
    // given the file name, not this block.
    if (!ReadImage(a.File, block)) return kExitUsage;
    block = {};
    TIniText config;
    if (!a.Config.empty()) {
        std::string content;
        // A name ending in .c40 is deciphered as a container; any other name is read as text. A
        // UTF-8 byte order mark is dropped, and a file that yields no text ends with exit 2 before
        // the port opens.
        if (a.Config.size() >= 4 && SameText(std::string_view(a.Config).substr(a.Config.size() - 4), ".c40"))
            content = LoadCipherFile(a.Config);
        else
            ReadWholeFile(a.Config, content);
        if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
        if (content.empty()) return Refuse("no configuration text in " + a.Config);
        config.LoadFromText(content);
    }

    const int port = PortIndexOf(a.Port);
    TConsoleUi ui;
    TStreamDati data(ui);
    // An unbound data set ends with exit 1 before any connection; its message was already printed.
    if (!data.Bound()) return kExitNoUnit;  // the binding box was printed
    data.LoadDataMessages();
    TEcuConnection connection(data);
    TFirmwareProgramming programming(data, connection);
    programming.SetPortRange(port, port);
    TToolListener listener(data, connection, port);
    // The answers to ProgramUnread and OfferSnapshot are set before Run can ask for them.
    listener.SetChoices(a.Force, a.FromHistory);
    TProgramOutcome outcome;
    {
        // `ports` lives only for the span of Run; its list is printed only when Run refuses with
        // code P01.
        const TPortErrors ports(*data.Proto);
        // The configuration is passed only when --config was given; a null pointer leaves the
        // write-back to the unit's own configuration or to the history.
        outcome = programming.Run(a.File, listener, a.Config.empty() ? nullptr : &config);
        listener.End();
        if (outcome.Stage == TProgramStage::Refused && outcome.Code == "P01") ports.Print();
    }
    // The port is released before the report, and the firmware version is read from the connection
    // afterwards for the messages below.
    data.Proto->Disconnect();
    const std::string firmware = connection.FirmwareVersion();
    switch (outcome.Stage) {
        case TProgramStage::Done: {
            std::string what = "has its configuration back";
            // Given and History replace the default wording, e.g. "holds the configuration of
            // NEW.c40".
            if (outcome.WrittenBack == TWriteBack::Given) what = "holds the configuration of " + a.Config;
            if (outcome.WrittenBack == TWriteBack::History)
                what = "holds its newest snapshot from the history (" + ShownTime(outcome.Snapshot.Time) + ", \"" +
                       outcome.Snapshot.Name + "\")";
            std::fprintf(stderr, "firmware: the unit runs its new firmware (%s) and %s\n", firmware.c_str(),
                         what.c_str());
            return kExitDone;
        }
        case TProgramStage::Refused:
            // P08 and every code starting with P09 (P09/1, P09/4, P09/5) mean the image does not
            // fit the unit, giving exit 2; any other refusal code means no usable unit, giving
            // exit 1.
            if (outcome.Code.rfind("P09", 0) == 0 || outcome.Code == "P08") {
                std::fprintf(stderr, "firmware: the image does not fit the unit on %s%s\n", a.Port.c_str(),
                             Code(outcome.Code).c_str());
                return kExitUsage;
            }
            std::fprintf(stderr, "firmware: no usable unit on %s%s\n", a.Port.c_str(), Code(outcome.Code).c_str());
            return kExitNoUnit;
        case TProgramStage::Unread:
            std::fprintf(stderr,
                         "firmware: the unit on %s runs its application, but its configuration could not be read%s; "
                         "it is not reprogrammed, since its configuration could not be written back afterwards. "
                         "--force programs it all the same.\n",
                         a.Port.c_str(), OnOneLine(ConnectCodeSuffix(outcome.Connect)).c_str());
            return kExitNoUnit;
        case TProgramStage::DownloadFailed:
            std::fprintf(stderr,
                         "firmware: the download failed three times%s. The unit may wait in its boot loader: check "
                         "the cable and run the same command again to program it.\n",
                         Code(outcome.Code).c_str());
            return kExitDownload;
        case TProgramStage::ReconnectFailed:
            std::fprintf(stderr, "firmware: programmed, but the unit does not connect again%s\n",
                         OnOneLine(ConnectCodeSuffix(outcome.Connect)).c_str());
            return kExitAfterDownload;
        case TProgramStage::NotWrittenBack:
            SayNotWrittenBack(outcome, a, firmware);
            return kExitAfterDownload;
        case TProgramStage::WriteBackFailed:
            std::fprintf(stderr, "firmware: programmed, but writing the configuration back failed\n");
            return kExitAfterDownload;
    }
    // Reached only for a stage value not listed above, which is reported as a partial result (exit
    // 4).
    return kExitAfterDownload;
}

// "3,5,7" -> bits 3, 5 and 7.
bool SubModelMask(const std::string& list, int& mask) {
    // Each comma-separated item must be a single digit from 0 to 7: "3,5,7" gives 8|32|128 = 168
    // (0xA8). "3,,5" and "9" fail; a repeated digit sets the same bit again. An empty list leaves
    // the mask 0 and returns false.
    mask = 0;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.size() != 1 || item[0] < '0' || item[0] > '7') return false;
        mask |= 1 << (item[0] - '0');
    }
    return mask != 0;
}

// The defaults are the values the pack help texts name.
struct TPackArgs {
    std::string In, Out, SubModels = "3,4,5,6,7", Version = "1.1", Title = "KUV40";
    int Model = kProgramApplication;
};

int Pack(const TPackArgs& a) {
    // A text larger than any real program's is refused before it is read.
    if (const auto size = FileSize(a.In); size && *size > kMaxFirmwareFileBytes)
        return Refuse(a.In + ": larger than " + std::to_string(kMaxFirmwareFileBytes >> 20) + " MiB");
    std::string input;
    if (!ReadWholeFile(a.In, input, kMaxFirmwareFileBytes)) return Refuse("cannot read " + a.In);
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
    // Exactly two converted fields are required: "1.1" passes, "1.1x" yields 3 and "1" yields 1,
    // so both are refused. Each part must lie in 0..255, and 1.1 becomes 1*256+1 = 257 (0x0101).
    if (std::sscanf(a.Version.c_str(), "%d.%d%c", &major, &minor, &end) != 2 || major < 0 || major > 255 ||
        minor < 0 || minor > 255)
        return Refuse("--version takes MAJOR.MINOR, e.g. 1.1");
    d.Version = major * 256 + minor;
    // The text is released once parsed, and the byte count is taken before the memory goes into
    // BuildFirmwareText.
    input = {};
    const size_t bytes = memory.Size();
    if (!SaveFirmwareImage(BuildFirmwareText(memory, entry, d, a.Title), a.Out)) return Refuse("cannot write " + a.Out);
    std::fprintf(stderr, "firmware: %s: %s program bytes\n", a.Out.c_str(), std::to_string(bytes).c_str());
    return kExitDone;
}

// What the image holds, and whether this program would take it: its
// family and version (what the unit does not decide), its header and its
// whole text. Model and sub-models are the unit's to match.
int Info(const std::string& file) {
    // Prints the descriptor, then the records, then the whole-text check, gathering every refusal
    // rather than stopping at the first; exit 0 only when there is none.
    TFirmwareBlock block;
    std::string why;
    if (!LoadFirmwareImage(file, block, &why))
        return Refuse(file + ": not a readable firmware image, " + why + Code("P08"));
    const std::string_view text = FirmwareText(block);
    std::vector<std::string> refusals;
    if (const auto d = ReadFirmwareDescriptor(text)) {
        std::printf("family: 0x%02X", d->Family);
        if (d->Family != kFamilyKuv40) {
            std::printf(": refused, this program accepts 0x%02X", kFamilyKuv40);
            refusals.push_back("family" + Code("P09/1"));
        }
        std::printf("\nmodel: 0x%02X\nsub-models:", d->Model);
        // Each set bit prints as its digit, so a mask of 0xA8 prints " 3 5 7"; a version of 0x0101
        // prints "1.1".
        for (int n = 0; n < 8; ++n)
            if (d->SubModels & (1 << n)) std::printf(" %d", n);
        std::printf("\nversion: %d.%d", d->Version >> 8, d->Version & 0xFF);
        // Only family and version are refused here; model and sub-models are printed but never
        // judged.
        if (d->Version > kMaxFirmwareVersion) {
            std::printf(": refused, this program accepts up to %d.%d", kMaxFirmwareVersion >> 8,
                        kMaxFirmwareVersion & 0xFF);
            refusals.push_back("version" + Code("P09/4"));
        }
        std::printf("\n");
    } else {
        std::printf("descriptor: none\n");
        refusals.push_back("no descriptor" + Code("P09/5"));
    }
    // Every line by its record type; the program bytes of the data records.
    int lines = 0, notRecords = 0, headers = 0;
    int types[10] = {};
    TProgramMemory memory;
    // Lines are split at '\r' and each step skips two characters, the CR and what follows it; a
    // last line without CR ends at the text's end, and the loop stops.
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t cr = std::min(text.find('\r', start), text.size());
        if (const auto record = ParseSRecord(text.substr(start, cr - start))) {
            ++types[record->Type - '0'];
            // The title is the data of the third S0 record, the record --title of pack fills.
            if (record->Type == '0' && ++headers == 3)
                std::printf("title: %.*s\n", int(record->Data.size()), reinterpret_cast<const char*>(record->Data.data()));
            // Only the data records S1 to S3 go into memory, giving the byte count and the address
            // range printed below.
            if (record->Type >= '1' && record->Type <= '3') memory.Store(record->Address, record->Data);
        } else {
            ++notRecords;
        }
        start = cr + 2;
    }
    std::printf("records: %d lines", lines);
    for (int t = 0; t < 10; ++t)
        if (types[t]) std::printf(", S%d %d", t, types[t]);
    if (notRecords) std::printf(", %d not a record", notRecords);
    std::printf("\n");
    if (!memory.Empty())
        std::printf("program: %s bytes, 0x%X to 0x%X\n", std::to_string(memory.Size()).c_str(), memory.FirstAddress(),
                    memory.LastAddress());
    const bool whole = ValidateFirmwareText(text, &why);
    std::printf("image: %s\n", whole ? "whole" : ("damaged, " + why).c_str());
    if (!whole) refusals.push_back("damaged" + Code("P08"));
    if (refusals.empty()) {
        std::printf("this program: accepts the image\n");
        return kExitDone;
    }
    std::string list;
    // The refusals are joined with ", ", e.g. "family (ERR.CODE: P09/1), damaged (ERR.CODE: P08)".
    for (const std::string& r : refusals) list += (list.empty() ? "" : ", ") + r;
    std::printf("this program: refuses the image: %s\n", list.c_str());
    return kExitUsage;
}

const TCommandRegistration kFirmware("firmware", "reprogram the unit from a firmware image (*.m40); build and show images",
                                     [](CLI::App& command) {
    auto args = std::make_shared<TProgramArgs>();
    // The port and file are options of the command itself and are not required by the parser, so
    // pack and info can be used without them; Program and the callback check them.
    AddPortOption(command, args->Port)->required(false);
    AddFileOption(command, args->File, "the firmware image (*.m40)", "FILE");
    CLI::Option* config =
        command
            .add_option("--config", args->Config,
                        "the configuration written back (*.c40: a custom configuration file, otherwise text) in "
                        "place of the unit's own")
            ->type_name("FILE");
    // --from-history excludes --config: one source of the written-back configuration at most.
    command
        .add_flag("--from-history", args->FromHistory,
                  "a unit whose configuration was not read first (found in its boot loader) gets its newest "
                  "snapshot from the history back; without it, and without --config, nothing is written back")
        ->excludes(config);
    command.add_flag("--force", args->Force,
                     "program a unit whose application runs but whose configuration cannot be read");
    command.footer(kExitCodes);
    // Zero or one subcommand: without one, the command runs as the programming form.
    command.require_subcommand(0, 1);
    RunsAs(command, [args] {
        if (args->File.empty()) return Refuse("FILE is required");
        return WithinMemory([args] { return Program(*args); });
    });

    CLI::App& pack = *command.add_subcommand("pack", "build a firmware image from S-records or Intel HEX");
    auto packArgs = std::make_shared<TPackArgs>();
    pack.add_option("IN", packArgs->In, "the program (S-records or Intel HEX)")->required()->type_name("FILE");
    pack.add_option("OUT", packArgs->Out, "the image written (*.m40)")->required()->type_name("FILE");
    // CLI::Range keeps the model within one byte, 0 to 255.
    pack.add_option("--model", packArgs->Model, "program code of the unit's application (default 96 = 0x60)")
        ->check(CLI::Range(0, 255));
    pack.add_option("--submodels", packArgs->SubModels, "sub-models the image suits (default 3,4,5,6,7)");
    pack.add_option("--version", packArgs->Version, "firmware version MAJOR.MINOR (default 1.1)");
    pack.add_option("--title", packArgs->Title, "text of the third header record (default KUV40)");
    RunsAs(pack, [packArgs] { return WithinMemory([packArgs] { return Pack(*packArgs); }); });

    CLI::App& info = *command.add_subcommand("info", "show an image's descriptor and records, and whether this program accepts it");
    auto infoFile = std::make_shared<std::string>();
    AddFileOption(info, *infoFile, "the firmware image (*.m40)", "FILE")->required();
    RunsAs(info, [infoFile] { return WithinMemory([infoFile] { return Info(*infoFile); }); });
});

}  // namespace

}  // namespace kuv::tool
