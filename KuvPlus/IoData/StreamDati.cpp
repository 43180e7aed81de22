/*
 * Runs the data module's start-up in a fixed order. It resolves the paths, finds the data folder,
 * reads the settings (language, port, scan mode), then binds the protocol library or takes an
 * injected object. After that it applies the port setting, creates the items and fills them with a
 * first pass from no text. The language methods load a table from the language library or the
 * language ini file and turn escaped line breaks into real ones. The destructor takes these steps
 * apart in reverse.
 */
#include "KuvPlus/IoData/StreamDati.h"

#include "KuvPlus/files/LanguageTable.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "common/FileUtil.h"
#include "common/platform/Folders.h"
#include "common/platform/Process.h"

namespace kuv {

namespace {

constexpr const char* kSettingsSection = "Settings";
constexpr const char* kDataFolderName = "KUV-Plus";
constexpr const char* kSettingsFileName = "KUV-Plus.ini";
constexpr const char* kLanguageLibraryName = "Languages.dll";
constexpr const char* kLanguageFileName = "Languages.ini";
constexpr const char* kBindingCaption = "ProtoKuv.dll error";
constexpr const char* kLoadLibraryText = "Error in loading ProtoKuv.dll. \nPlease reinstall the program.";
constexpr const char* kLoadProcText = "Error in loading ProtoKuv.dll procedure. \nPlease reinstall the program.";
constexpr const char* kCreateText = "Error in creating ProtoKuv. \nPlease reinstall the program.";
constexpr const char* kLanguageMissingText =
    "Language program files missing.\nReinstall the program and try again.";

}  // namespace

TStreamDati::TStreamDati(TUiServices& ui, TStreamDatiSetup setup)
    : ui_(ui), clock_(setup.clock ? setup.clock : &SystemClock()) {
    // programFolder_ has to be set first, because the default library and resources paths below
    // are built from it.
    programFolder_ = setup.programFolder.empty() ? platform::ProgramFolder() : setup.programFolder;
    libraryPath_ = setup.libraryPath.empty()
                       ? TProtoKuvLibrary::FileIn(programFolder_)
                       : setup.libraryPath;
    resourcesPath_ = setup.resourcesPath.empty() ? programFolder_ + kResourcesFileName : setup.resourcesPath;

    // The data folder must be known before SettingsPath is used on the next lines, since that path
    // is built from DataFolder.
    FindDataFolder(setup);
    int comPort = 0;
    {
        // The block scope closes the settings file before the library is bound.
        const TIniFile settings(SettingsPath());
        // The index is reset so that it stays -1 unless the language library is found.
        LanguageIndex = -1;
        LanguageTable.Clear();
        LoadStartupLanguage(settings);
        // The port is only read here. It is applied after binding, once a protocol object exists.
        comPort = settings.ReadInteger(kSettingsSection, "ComPort", 0);
        // SequentialScan=1: the scan asks one port after the other.
        if (settings.ReadInteger(kSettingsSection, "SequentialScan", 0) == 1)
            platform::SetEnvironmentValue(kSequentialScanVariable, "1");
    }

    if (setup.protocolObject) {
        Proto = setup.protocolObject;
        protoSupport_ = setup.protoSupport;
    } else if (!BindLibrary()) {
        // On a binding failure the constructor returns before any items exist, so Items() stays
        // empty and the item pointers stay null.
        return;
    }
    ApplyProgramSettings(*Proto, comPort);

    ProgressMax = 1;
    CreateItems();
    // Every item to its defaults; being the first pass, this also measures
    // the byte total of a pass.
    TransferItems(FromText, kGroupsAll, nullptr, nullptr);
    // Whatever the default-filling pass did to the flag, start-up ends with no unsaved changes.
    Modified = false;
}

TStreamDati::~TStreamDati() {
    // The order matters: items are freed first, the object is disconnected while Proto still
    // points to it, and the pointer is cleared before the library that may own the object is
    // unloaded.
    FreeItems();
    if (Proto && Proto->IsConnected()) Proto->Disconnect();
    Proto = nullptr;
    Library.Unload();
    LanguageTable.Clear();
}

std::string TStreamDati::SettingsPath() const { return JoinPath(DataFolder, kSettingsFileName); }

// The documents folder + "KUV-Plus", created when missing; when the system
// cannot name the documents folder, a "KUV-Plus" folder inside the program's
// folder, which is not created.
void TStreamDati::FindDataFolder(const TStreamDatiSetup& setup) {
    const std::optional<std::string> documents =
        setup.documentsFolder ? setup.documentsFolder() : platform::DocumentsFolder();
    DataFolder = DataFolderFor(documents, programFolder_);
    // A folder is created only when the documents folder is known. The fallback inside the program
    // folder is never created.
    if (documents && !DirectoryExists(DataFolder)) ForceDirectories(DataFolder);
}

std::string TStreamDati::DataFolderFor(const std::optional<std::string>& documents, const std::string& programFolder) {
    // programFolder ends in a separator, so plain concatenation is enough for the fallback.
    return documents ? JoinPath(*documents, kDataFolderName) : programFolder + kDataFolderName;
}

void TStreamDati::LoadStartupLanguage(const TIniFile& settings) {
    std::string text;
    // Languages.dll takes precedence over Languages.ini. Only the library path sets LanguageIndex,
    // and the ini path leaves it at -1.
    if (FileExists(programFolder_ + kLanguageLibraryName)) {
        LanguageIndex = settings.ReadInteger(kSettingsSection, "LanguageIndex", 0);
        // A failed read discards any partial text, so the table loads empty and every lookup falls
        // back to its default.
        if (!LoadLanguageTable(LanguageIndex, text)) text.clear();
    } else if (FileExists(programFolder_ + kLanguageFileName)) {
        if (!ReadLanguageIni(programFolder_ + kLanguageFileName, text)) text.clear();
    } else {
        // Start-up goes on with an empty table after this box, and English defaults are used.
        ui_.MessageBox(TMsgKind::Error, ui_.ApplicationTitle(), kLanguageMissingText);
    }
    LanguageTable.LoadFromText(text);
}

// A binding failure leaves nothing loaded, shows its box and asks the
// application to end; the module then holds neither library nor object.
bool TStreamDati::BindLibrary() {
    const char* text = nullptr;
    switch (Library.Load(libraryPath_)) {
        case TProtoKuvLibrary::TLoad::Loaded: Proto = Library.Object(); return true;
        case TProtoKuvLibrary::TLoad::NoLibrary: text = kLoadLibraryText; break;
        case TProtoKuvLibrary::TLoad::NoExports: text = kLoadProcText; break;
        case TProtoKuvLibrary::TLoad::NoObject: text = kCreateText; break;
    }
    // The box uses fixed English text, because a failed binding leaves no translated message to
    // show.
    ui_.MessageBox(TMsgKind::Error, kBindingCaption, text);
    ui_.Terminate();
    return false;
}

// --- language table ---------------------------------------------------------

bool TStreamDati::LoadLanguageTable(int index, std::string& text) {
    return ReadLanguageLibrary(programFolder_ + kLanguageLibraryName, index, text);
}

void TStreamDati::SetLanguage(int index) {
    LanguageTable.Clear();
    std::string text;
    // The index and the setting change only on success. On failure the old LanguageIndex stays,
    // but the table is emptied, so texts show their defaults.
    if (LoadLanguageTable(index, text)) {
        LanguageIndex = index;
        TIniFile settings(SettingsPath());
        settings.WriteInteger(kSettingsSection, "LanguageIndex", index);
    } else {
        text.clear();
    }
    LanguageTable.LoadFromText(text);
}

void TStreamDati::GetLangText(const std::string& section, const std::string& key, std::string& text,
                              const std::string& defaultText) {
    text = LanguageTable.ReadString(section, key, defaultText);
    // The search resumes just past each replacement, which is one character long. So the escaped
    // pair in "a\nb" becomes a real line feed between "a" and "b".
    for (size_t pos = text.find("\\n"); pos != std::string::npos; pos = text.find("\\n", pos + 1))
        text.replace(pos, 2, 1, '\n');
}

std::string TStreamDati::LangText(const std::string& section, const std::string& key,
                                  const std::string& defaultText) {
    // LookupText is a shared member buffer, and the caller receives a copy of it.
    GetLangText(section, key, LookupText, defaultText);
    return LookupText;
}

void TStreamDati::LoadDataMessages() {
    const char* s = "DataStrings";
    // Each message keeps its English default when the table lacks the key, so the transfer engine
    // always has a text to show.
    GetLangText(s, "MessSetDataError", MessSetDataError,
                "Error in setting data to ECU. \nPlease verify connection and retry.");
    GetLangText(s, "MessConnectionError", MessConnectionError,
                "Error in connection with the ECU. \nIf you want retry press YES.");
    GetLangText(s, "MessLoadDataError", MessLoadDataError,
                "Error in loading data from ECU. \nIf you want retry press YES.");
    GetLangText(s, "MessSaveDataError", MessSaveDataError,
                "Error in saving data to ECU. \nIf you want retry press YES.");
    GetLangText(s, "MessLoadFileError", MessLoadFileError,
                "Error in loading data from file. \nIf you want retry press YES.");
    GetLangText(s, "MessSaveFileError", MessSaveFileError,
                "Error in saving data to file. \nIf you want retry press YES.");
    GetLangText(s, "MessEndConfigError", MessEndConfigError,
                "Error in ending download configuration. \nIf you want retry press YES.");
}

}  // namespace kuv
