// The data module: the program's single owner of everything that is not a
// window — the per-user data folder and its settings file, the language
// table, the protocol library and its one protocol object, the ECU data
// items with the transfer engine, and the flags the windows read.
//
// Settings file "KUV-Plus.ini" in DataFolder:
//   [Settings] ComPort        serial port index, 0 = first port (default 0)
//   [Settings] LanguageIndex  table in "Languages.dll" (default 0)
#pragma once

#include "IoData/UiServices.h"
#include "common/IniText.h"
#include "common/ProtoKuvIntf.h"
#include "common/platform/DynamicLibrary.h"

#include <functional>
#include <optional>
#include <string>

namespace kuv {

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

    // --- fields --------------------------------------------------------------
    std::string DataFolder;        // per-user data folder, no trailing separator
    int LanguageIndex = -1;        // -1: no table loaded from the language library
    TIniText LanguageTable;
    std::string LookupText;
    int ProgressMax = 1;           // byte total of one full transfer pass
    int ProgressPos = 0;
    bool Modified = false;
    platform::LibraryHandle LibraryHandle = nullptr;
    TCreateClassInstance CreateInstanceProc = nullptr;
    TDestroyClassInstance DestroyInstanceProc = nullptr;
    std::string MessSetDataError, MessConnectionError, MessLoadDataError, MessSaveDataError,
        MessLoadFileError, MessSaveFileError, MessEndConfigError;
    TProtoKuv* Proto = nullptr;

    // Configuration the protocol object gets at start-up.
    static constexpr int kAnswerTimeoutMs = 1200;
    static constexpr int kBaudRate = 38400;
    static constexpr int kRtsControlEnable = 1;
    static constexpr int kDtrControlDisable = 0;

private:
    void FindDataFolder(const TStreamDatiSetup& setup);
    void LoadStartupLanguage(const TIniFile& settings);
    bool BindLibrary();
    void BindingFailed(const char* text, bool freeLibrary);

    TUiServices& ui_;
    std::string programFolder_;
    std::string libraryPath_;
};

// The one data module of the running program (set by the program entry).
extern TStreamDati* StreamDati;

}  // namespace kuv
