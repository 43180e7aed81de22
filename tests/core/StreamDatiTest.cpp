// Start-up and shut-down of the data module: data folder, settings, language
// files, binding of the protocol library and the configuration it gets.
#include "FakeUi.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/files/LanguageTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kuv::test {
namespace {

// The fake protocol libraries are looked up relative to the build's binary folder.
const std::string kFakeLibDir = std::string(KUV_BIN_DIR) + "/../tests/fakelib/";
const std::string kCompleteLib = kFakeLibDir + "libFakeProtoComplete.so";

// A missing file gives an empty vector, because the first getline fails.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class StreamDatiTest : public ::testing::Test {
protected:
    // Each test starts with a plain Languages.ini and logs the fake library's calls into the
    // program folder. It also clears the connected switch so it cannot carry over from an earlier
    // test.
    void SetUp() override {
        program.Write("Languages.ini", "[MainStrings]\nButtonExit=Esci\n");
        setenv("KUV_FAKE_PROTO_LOG", program.File("calls.log").c_str(), 1);
        unsetenv("KUV_FAKE_PROTO_CONNECTED");
    }
    // Unset so the log path does not outlive this fixture.
    void TearDown() override { unsetenv("KUV_FAKE_PROTO_LOG"); }

    // The program folder gets a trailing slash. documentsFolder is a callback, so tests can make
    // it return no folder.
    TStreamDatiSetup Setup(const std::string& library = kCompleteLib) {
        TStreamDatiSetup s;
        s.programFolder = program.Path() + "/";
        s.libraryPath = library;
        const std::string docs = documents.Path();
        s.documentsFolder = [docs] { return std::optional<std::string>(docs); };
        return s;
    }
    // The fake library's log holds one call per line, in call order.
    std::vector<std::string> Calls() { return ReadLines(program.File("calls.log")); }

    // Separate folders let tests tell which one the settings were read from.
    TTempDir program, documents;
    TFakeUi ui;
};

TEST_F(StreamDatiTest, WithoutSettingsFileConfiguresPortZeroInOrder) {
    {
        TStreamDati data(ui, Setup());
        ASSERT_TRUE(data.Bound());
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_FALSE(ui.terminated);
        EXPECT_EQ(data.DataFolder, documents.Path() + "/KUV-Plus");
        EXPECT_TRUE(std::filesystem::is_directory(data.DataFolder));
        EXPECT_FALSE(data.Modified);
        EXPECT_EQ(data.ProgressMax, 3668);
        EXPECT_EQ(data.Items().size(), 33u);
        EXPECT_EQ(data.GetConfigName(), "KuvStandard");
    }
    // Without a settings file, the port is 0 and the configuration calls come in this order before
    // the release.
    const std::vector<std::string> expected = {
        "CreateClassInstance", "SetAnswerTimeout(1200)", "SetComPort(0)",    "SetBaudRate(38400)",
        "SetRtsControl(1)",    "SetDtrControl(0)",       "DestroyClassInstance", "~TRecordingProto"};
    std::vector<std::string> calls = Calls();
    // The first transfer pass may talk to the object between configuration
    // and shut-down; only the configuration and the release are pinned here.
    std::vector<std::string> pinned;
    // Keeps only the calls named in expected, in their logged order.
    for (const auto& c : calls)
        if (std::find(expected.begin(), expected.end(), c) != expected.end()) pinned.push_back(c);
    EXPECT_EQ(pinned, expected);
}

TEST_F(StreamDatiTest, PortComesFromSettingsFile) {
    // The settings file lives in the data folder, and its ComPort value reaches SetComPort.
    documents.Write("KUV-Plus/KUV-Plus.ini", "[Settings]\r\nComPort=6\r\n");
    { TStreamDati data(ui, Setup()); }
    const auto calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetComPort(6)"), calls.end());
}

TEST_F(StreamDatiTest, ConnectedObjectIsDisconnectedBeforeRelease) {
    // The environment switch makes the fake object connected, so shut-down must call Disconnect
    // first.
    setenv("KUV_FAKE_PROTO_CONNECTED", "1", 1);
    { TStreamDati data(ui, Setup()); }
    const auto calls = Calls();
    const auto disconnect = std::find(calls.begin(), calls.end(), "Disconnect");
    const auto destroy = std::find(calls.begin(), calls.end(), "DestroyClassInstance");
    ASSERT_NE(disconnect, calls.end());
    // Both iterators point into the same log, so this compares positions in it.
    EXPECT_LT(disconnect, destroy);
}

struct BindingCase {
    const char* library;
    const char* text;
};

class StreamDatiBindingTest : public StreamDatiTest, public ::testing::WithParamInterface<BindingCase> {};

// Every binding failure shows one error box and ends the program. It leaves no handle, no items
// and no EcuIdent, and ProgressMax stays at 1.
TEST_P(StreamDatiBindingTest, FailureShowsOneBoxAndEndsTheProgram) {
    TStreamDati data(ui, Setup(kFakeLibDir + GetParam().library));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "ProtoKuv.dll error");
    EXPECT_EQ(ui.boxes[0].text, GetParam().text);
    EXPECT_EQ(ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_TRUE(ui.terminated);
    EXPECT_FALSE(data.Bound());
    EXPECT_EQ(data.Library.Handle(), nullptr);
    EXPECT_EQ(data.ProgressMax, 1) << "no first pass";
    EXPECT_TRUE(data.Items().empty());
    EXPECT_EQ(data.EcuIdent, nullptr);
}

// The three failures are a missing library, one that lacks a procedure, and one whose create call
// gives null.
INSTANTIATE_TEST_SUITE_P(
    Libraries, StreamDatiBindingTest,
    ::testing::Values(
        BindingCase{"libDoesNotExist.so", "Error in loading ProtoKuv.dll. \nPlease reinstall the program."},
        BindingCase{"libFakeProtoNoDestroy.so",
                    "Error in loading ProtoKuv.dll procedure. \nPlease reinstall the program."},
        BindingCase{"libFakeProtoNullCreate.so", "Error in creating ProtoKuv. \nPlease reinstall the program."}));

TEST_F(StreamDatiTest, WithoutDocumentsFolderUsesFolderInsideProgramFolder) {
    program.Write("KUV-Plus/KUV-Plus.ini", "[Settings]\nComPort=3\n");
    TStreamDatiSetup s = Setup();
    // With no documents folder, both the data folder and the settings come from inside the program
    // folder.
    s.documentsFolder = [] { return std::optional<std::string>(); };
    { TStreamDati data(ui, s);
      EXPECT_EQ(data.DataFolder, program.Path() + "/KUV-Plus"); }
    const auto calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetComPort(3)"), calls.end());
}

// Missing language files produce one box but not a failed start-up. LanguageIndex stays -1 and
// LangText returns the caller's default.
TEST_F(StreamDatiTest, MissingLanguageFilesShowOneBoxAndStartupGoesOn) {
    std::filesystem::remove(program.File("Languages.ini"));
    TStreamDati data(ui, Setup());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Language program files missing.\nReinstall the program and try again.");
    EXPECT_EQ(ui.boxes[0].caption, "KUV-Plus");
    EXPECT_TRUE(data.Bound());
    EXPECT_EQ(data.LanguageIndex, -1);
    EXPECT_EQ(data.LangText("MainStrings", "ButtonExit", "ESCI"), "ESCI");
}

TEST_F(StreamDatiTest, PlainLanguageFileGivesTextsAndNoIndex) {
    TStreamDati data(ui, Setup());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(data.LanguageIndex, -1);
    // Section and key lookups ignore case in the plain file.
    EXPECT_EQ(data.LangText("mainstrings", "BUTTONEXIT", "ESCI"), "Esci");
}

// When unattended, MessageBox returns the given default at once, records no box and leaves the
// queued answer unused.
TEST_F(StreamDatiTest, UnattendedBoxDoesNotWaitAndTakesDefault) {
    ui.SetUnattended(true);
    ui.answers = {TMsgResult::Yes};
    EXPECT_EQ(ui.MessageBox(TMsgKind::Question, "KUV-Plus", "Retry?", TMsgButtons::YesNo, TMsgResult::No),
              TMsgResult::No);
    EXPECT_TRUE(ui.boxes.empty());
}

class StreamDatiLanguageTest : public StreamDatiTest {
protected:
    void SetUp() override {
        StreamDatiTest::SetUp();
        std::filesystem::remove(program.File("Languages.ini"));
        // Replaces Languages.ini with a library of two tables, built with a byte source that
        // always returns 0xA5.
        program.Write("Languages.dll",
                      BuildLanguageLibrary({"[MainStrings]\nButtonExit=Uscita\n",
                                            "[MainStrings]\nButtonExit=Exit\nTwo=one\\ntwo\\nthree\nEmpty=\n"},
                                           [] { return uint8_t(0xA5); }));
    }
    int StoredIndex(TStreamDati& data) {
        // Reads the stored index back from the settings file, giving -1 when it is absent.
        return TIniFile(data.SettingsPath()).ReadInteger("Settings", "LanguageIndex", -1);
    }
};

TEST_F(StreamDatiLanguageTest, FirstTableWithoutStoredIndex) {
    TStreamDati data(ui, Setup());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(data.LanguageIndex, 0);
    EXPECT_EQ(data.LangText("MainStrings", "ButtonExit", "x"), "Uscita");
}

// SetLanguage writes the index to the settings file. Escaped \n in a value becomes a line break,
// and an empty value is returned as empty rather than as the default.
TEST_F(StreamDatiLanguageTest, SwitchIsRememberedAndLineBreaksAndEmptyValuesHold) {
    TStreamDati data(ui, Setup());
    data.SetLanguage(1);
    EXPECT_EQ(data.LanguageIndex, 1);
    EXPECT_EQ(StoredIndex(data), 1);
    EXPECT_EQ(data.LangText("MainStrings", "ButtonExit", "x"), "Exit");
    EXPECT_EQ(data.LangText("MainStrings", "Two", "x"), "one\ntwo\nthree");
    EXPECT_EQ(data.LangText("MainStrings", "Empty", "built-in"), "");
}

// Index 2 is past the last table, so both the in-memory and the stored index stay 1 while texts
// fall back to the built-in defaults.
TEST_F(StreamDatiLanguageTest, IndexPastTheLastTableFallsBackWithoutChangingTheStoredIndex) {
    TStreamDati data(ui, Setup());
    data.SetLanguage(1);
    data.SetLanguage(2);
    EXPECT_EQ(data.LanguageIndex, 1);
    EXPECT_EQ(StoredIndex(data), 1);
    EXPECT_EQ(data.LangText("MainStrings", "ButtonExit", "ESCI"), "ESCI");
}

// A stored index past the last table is kept as LanguageIndex without a box, and texts come from
// the built-in defaults.
TEST_F(StreamDatiLanguageTest, StoredIndexPastTheLastTableGivesBuiltInTexts) {
    documents.Write("KUV-Plus/KUV-Plus.ini", "[Settings]\nLanguageIndex=7\n");
    TStreamDati data(ui, Setup());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(data.LanguageIndex, 7);
    EXPECT_EQ(data.LangText("MainStrings", "ButtonExit", "ESCI"), "ESCI");
}

}  // namespace
}  // namespace kuv::test
