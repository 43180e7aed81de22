// The data module: the program's single owner of everything that is not a
// window — the per-user data folder and its settings file, the language
// table, the protocol library and its one protocol object, the ECU data
// items with the transfer engine, and the flags the windows read.
//
// Settings file "KUV-Plus.ini" in DataFolder:
//   [Settings] ComPort        serial port index, 0 = first port (default 0)
//   [Settings] LanguageIndex  table in "Languages.dll" (default 0)
//
// Transfer engine: TransferItems(mode, groups, bar, text) moves every item
// of the selected groups in one direction, in catalogue order:
//   mode  FromText 0x01  configuration text -> memory   (MessLoadFileError)
//         FromEcu  0x02  ECU -> memory                  (MessLoadDataError)
//         ToText   0x04  memory -> configuration text   (MessSaveFileError)
//         ToEcu    0x08  memory -> ECU                  (MessSaveDataError)
//   groups kGroupParameter 0x1, kGroupVehicle 0x2, kGroupRetained 0x10000
//          (callers pass kGroupsAll 0xffff, kGroupVehicle or kGroupsEverything)
// A failing item shows its mode's text with "\n(ERR.CODE: Dnn)" (nn: the
// item's data code, decimal) and offers Yes to run the whole pass again.
#pragma once

#include "KuvPlus/IoData/ItemCatalog.h"
#include "KuvPlus/KuvData/KuvMatrix.h"
#include "KuvPlus/KuvData/KuvNumber.h"
#include "KuvPlus/KuvData/KuvVector.h"
#include "common/Clock.h"
#include "common/IniText.h"
#include "common/ProtoKuvIntf.h"
#include "common/ProtoKuvLibrary.h"
#include "common/UiServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuv {

// Mode bits of TransferItems; every caller passes exactly one.
enum TTransferMode : int {
    FromText = 0x01,
    FromEcu = 0x02,
    ToText = 0x04,
    ToEcu = 0x08,
};

// Where the data module finds things; the defaults are the real program's.
struct TStreamDatiSetup {
    // The program's own folder, with trailing separator (language files and
    // the protocol library sit there). Empty: the running program's folder.
    std::string programFolder;
    // The protocol library file. Empty: the platform's file name of
    // "ProtoKuv" in programFolder.
    std::string libraryPath;
    // The user's documents folder; none when the system cannot tell.
    // Unset: the platform's answer.
    std::function<std::optional<std::string>()> documentsFolder;
    // A protocol object to use instead of binding the library (tests and
    // tools that link the protocol code directly). Not owned: the module
    // disconnects it at the end but never releases it.
    TProtoKuv* protocolObject = nullptr;
    // The support entry that goes with protocolObject (tests and tools that
    // link the protocol code directly); a bound library brings its own.
    const TProtoSupport* protoSupport = nullptr;
    // The clock of the module's waits (end of a configuration, the
    // connection watch). None: the system's.
    TClock* clock = nullptr;
    // The vehicle library. Empty: "Resources.dll" in programFolder.
    std::string resourcesPath;
};

// Outcome of a vehicle choice (ApplyVehicleConfig).
enum class TVehicleApply {
    Loaded,       // the vehicle group holds the configuration (and the unit too, when connected)
    NoText,       // the block gives no configuration text: nothing changed
    WriteFailed,  // writing the vehicle group to the unit failed; memory holds the new values
};

class TStreamDati {
public:
    // Runs the whole start-up: data folder, settings, language table,
    // protocol library and object, items and the first transfer pass. A
    // binding failure shows its box, asks `ui` to terminate and leaves the
    // module without library and protocol object (Bound() is false).
    TStreamDati(TUiServices& ui, TStreamDatiSetup setup = {});
    ~TStreamDati();
    TStreamDati(const TStreamDati&) = delete;
    TStreamDati& operator=(const TStreamDati&) = delete;

    bool Bound() const { return Proto != nullptr; }
    TUiServices& Ui() { return ui_; }
    const std::string& ProgramFolder() const { return programFolder_; }
    std::string SettingsPath() const;

    int GetLanguageIndex() const { return LanguageIndex; }

    // --- language table ----------------------------------------------------
    // Reads table `index` of "Languages.dll" beside the program into `text`.
    bool LoadLanguageTable(int index, std::string& text);
    // Switches to table `index`; on success remembers it in the settings.
    void SetLanguage(int index);
    // The text of (section, key), or `defaultText` when the table has none;
    // every backslash-n pair becomes a line feed.
    void GetLangText(const std::string& section, const std::string& key, std::string& text,
                     const std::string& defaultText);
    std::string LangText(const std::string& section, const std::string& key,
                         const std::string& defaultText);
    // Fetches the seven "DataStrings" messages.
    void LoadDataMessages();

    // --- transfer engine -----------------------------------------------------
    // Runs passes until one completes (true) or the user answers No to the
    // failure box (false; default answer No). See the table above.
    bool TransferItems(int mode, int groups, TProgressBar* bar, TIniText* text);
    // End of a configuration: restart command 0x12, then reconnect until the
    // ECU reports ready (0xAC), for at most 10 s. True at once when not
    // connected; when true the ECU is connected again.
    bool FinishConfiguration();
    // Every item back at its defaults, those only the unit fills (identity,
    // sub-model, retained blocks, counters) included: a pass from no text,
    // then their defaults. What a failed connection leaves behind.
    void ResetItems();
    // ProgressPos += bytes; the bar shows it; pending events are processed.
    void ProgressStep(int bytes, TProgressBar* bar);
    // The clock of the module's waits.
    TClock& Clock() const { return *clock_; }
    // Waits `ms` on that clock in short slices, with pending events
    // processed between them, so that the windows stay alive.
    void Pause(int ms);

    // --- vehicle library -------------------------------------------------------
    const std::string& ResourcesPath() const { return resourcesPath_; }
    // The configuration text (UTF-8) of block `block` of the vehicle library;
    // empty when the file is missing, the block is not a configuration block
    // or gives no text (files/ResourcesFile.h).
    std::string ReadResource(int block);
    // A vehicle choice: the block's text into the vehicle group (defaults,
    // then the text's values), the CAN code's last four digits from
    // `nodeCode` (its characters 13 to 16; missing ones give 0) while the
    // first twelve stay the unit's, then, when connected, the vehicle group
    // written to the unit, which ends the configuration; `bar` shows that
    // pass.
    TVehicleApply ApplyVehicleConfig(int block, const std::string& nodeCode, TProgressBar* bar);

    // --- accessors -----------------------------------------------------------
    // Setters write through to the ECU when connected (write rule of the
    // item), set Modified on success and show MessSetDataError on failure;
    // they return whether they succeeded, so that a caller writing several
    // elements for one choice can stop at the first failure.
    // Test* are true when any bit of the mask is set; bit setters compute
    // old | mask or old & ~mask.
    void SetModified() { Modified = true; }
    bool IsModified() const { return Modified; }
    void ClearModified() { Modified = false; }
    std::string GetEcuIdText() const;  // "0000 0000000000" with the defaults
    int GetSubModel() const;
    bool TestSystemOption0(int mask) const;
    bool SetSystemOption0(int mask, bool on);
    bool TestSystemOption1(int mask) const;
    bool SetSystemOption1(int mask, bool on);
    bool TestOutputFlag(int row, int mask) const;  // OutputTable[row][4]
    bool SetOutputFlag(int row, int mask, bool on);
    int GetOutputValue(int row, int column) const;
    bool SetOutputValue(int row, int column, int value);  // low 16 bits
    int GetOutputTimeUnit() const;
    int GetPreAlarmTime(int index) const;
    bool SetPreAlarmTime(int index, int value);  // low 16 bits
    bool TestBlinkerBit(int mask) const;           // BlinkerSettings[0]
    bool SetBlinkerBit(int mask, bool on);
    bool TestRadarBit(int mask) const;             // RadarSettings[0]
    bool SetRadarBit(int mask, bool on);
    int GetRadarValue(int index) const;
    bool SetRadarValue(int index, int value);      // low 8 bits
    bool TestSirenBit(int mask) const;             // SirenSettings[0]
    bool SetSirenBit(int mask, bool on);
    int GetSirenValue(int index) const;
    bool SetSirenValue(int index, int value);      // low 8 bits
    int GetInputValue(int row, int column) const;
    bool SetInputValue(int row, int column, int value);  // low 16 bits
    int GetInputSetup(int row, int column) const;
    bool SetInputSetup(int row, int column, int value);  // low 8 bits
    // Configuration name: Windows-1252 on the ECU, UTF-8 here; at most 20
    // characters, zero-padded.
    std::string GetConfigName() const;
    bool SetConfigName(const std::string& text);
    // Vehicle CAN code as 16 upper-case hex digits; pairs that do not parse give 0.
    std::string GetCanCodeHex() const;
    bool SetCanCodeHex(const std::string& text);
    bool TestCanOptionBit(int mask) const;         // CanOptions[1]
    bool SetCanOptionBit(int mask, bool on);
    int GetCanOption(int index) const;
    int GetAlarmCycles() const;
    bool SetAlarmCycles(int value);                // low 8 bits
    bool TestEngineBlockBit(int mask) const;       // EngineBlockSettings[0]
    bool SetEngineBlockBit(int mask, bool on);
    int GetEngineBlockValue(int index) const;
    bool SetEngineBlockValue(int index, int value);  // low 8 bits
    int GetTransponderValue(int index) const;
    bool SetTransponderValue(int index, int value);  // low 8 bits

    // Every item with its catalogue entry, in creation order; empty when
    // the library did not bind.
    struct TCatalogItem {
        const TItemSpec* Spec;
        TKuvSerialData* Item;
    };
    const std::vector<TCatalogItem>& Items() const { return catalogItems_; }

    // --- unit history (UnitHistory.h) ------------------------------------------
    // The configuration text the items hold, as a saved file carries it.
    std::string ConfigurationText();
    // Stores that configuration as the connected unit's newest snapshot,
    // taken after a full read and right before every bulk write. Nothing
    // happens while no unit is connected or when nothing changed. A failure
    // never stops the caller: it is logged in "History.log" in DataFolder,
    // shown once per run as a warning, and returned (empty: no failure).
    std::string TakeSnapshot(const std::string& event);
    // The data folder below `documents` (none: below the program's folder).
    static std::string DataFolderFor(const std::optional<std::string>& documents, const std::string& programFolder);

    // --- support (SupportFile.h) -------------------------------------------------
    // The protocol library's support entry; none when it has none.
    const TProtoSupport* ProtoSupport() const { return Library.Object() ? Library.Support() : protoSupport_; }
    // The protocol trace, the port list, the library's version: empty when
    // the library has no support entry.
    std::string TraceText() { return SupportTraceText(ProtoSupport(), Proto); }
    std::string PortListText() { return SupportPortList(ProtoSupport(), Proto); }
    std::string LibraryVersion() const { return SupportVersion(ProtoSupport()); }
    // The last unit connected in this run (empty Id: none yet).
    struct TUnitSeen {
        std::string Id, Firmware, ConfigName;
        std::string Identity;  // the identity record, hex bytes
    };
    TUnitSeen LastUnit;

    // --- fields --------------------------------------------------------------
    std::string DataFolder;        // per-user data folder, no trailing separator
    int LanguageIndex = -1;        // -1: no table loaded from the language library
    TIniText LanguageTable;
    std::string LookupText;
    int ProgressMax = 1;           // byte total of one full transfer pass
    int ProgressPos = 0;
    bool Modified = false;
    TProtoKuvLibrary Library;      // the protocol library and its object, when bound
    std::string MessSetDataError, MessConnectionError, MessLoadDataError, MessSaveDataError,
        MessLoadFileError, MessSaveFileError, MessEndConfigError;
    // The ECU data items (owned; none after a binding failure).
    TKuvVector* EcuIdent = nullptr;
    TKuvNumber* EcuSubModel = nullptr;
    TKuvVector* RetainedBlockA = nullptr;
    TKuvVector* RetainedBlockB = nullptr;
    TKuvVector* EventCounters = nullptr;
    TKuvVector* SystemOptions = nullptr;
    TKuvMatrix* OutputTable = nullptr;
    TKuvNumber* OutputTimeUnit = nullptr;
    TKuvVector* PreAlarmTimes = nullptr;
    TKuvVector* BlinkerSettings = nullptr;
    TKuvVector* RadarSettings = nullptr;
    TKuvVector* SirenSettings = nullptr;
    TKuvVector* ParamBlock39 = nullptr;
    TKuvMatrix* InputTable = nullptr;
    TKuvMatrix* InputSetupTable = nullptr;
    TKuvMatrix* VehicleTable42 = nullptr;
    TKuvVector* ConfigName = nullptr;
    TKuvVector* CanCode = nullptr;
    TKuvVector* CanOptions = nullptr;
    TKuvVector* VehicleBlock48 = nullptr;
    TKuvMatrix* VehicleTable49 = nullptr;
    TKuvMatrix* VehicleTable50 = nullptr;
    TKuvMatrix* VehicleTable51 = nullptr;
    TKuvMatrix* VehicleTable52 = nullptr;
    TKuvMatrix* VehicleTable53 = nullptr;
    TKuvVector* VehicleBlock54 = nullptr;
    TKuvNumber* AlarmCycles = nullptr;
    TKuvVector* VehicleBlock56 = nullptr;
    TKuvVector* ParamBlock57 = nullptr;
    TKuvVector* VehicleBlock58 = nullptr;
    TKuvVector* EngineBlockSettings = nullptr;
    TKuvVector* TransponderSettings = nullptr;
    TKuvVector* VehicleBlock61 = nullptr;
    TProtoKuv* Proto = nullptr;
    std::string UnitFirmware;      // "2.5": firmware of the unit last connected

private:
    void FindDataFolder(const TStreamDatiSetup& setup);
    void LoadStartupLanguage(const TIniFile& settings);
    bool BindLibrary();
    void CreateItems();
    void FreeItems();
    // Setter outcome: Modified on success, the MessSetDataError box on
    // failure; returns `ok`.
    bool SetterDone(bool ok);
    // One engine pass; throws TTransferFailure with the text to show.
    void RunPass(int mode, int groups, TProgressBar* bar, TIniText* text);
    void TransferItem(const TCatalogItem& entry, int mode, int groups, TProgressBar* bar, TIniText* text);
    void TransferRows(const TCatalogItem& entry, int mode, TProgressBar* bar, TIniText* text);
    const std::string& ModeErrorText(int mode) const;

    std::vector<std::unique_ptr<TKuvSerialData>> items_;
    std::vector<TCatalogItem> catalogItems_;

    TUiServices& ui_;
    TClock* clock_;
    std::string programFolder_;
    std::string libraryPath_;
    bool historyWarned_ = false;
    bool historyRebuiltWarned_ = false;
    std::string resourcesPath_;
    const TProtoSupport* protoSupport_ = nullptr;
};

// Language-table section of the unit history's texts.
inline constexpr const char* kHistorySection = "HistoryStrings";

}  // namespace kuv
