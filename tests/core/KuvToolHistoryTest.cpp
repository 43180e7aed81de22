// kuv-tool history / diff against the ECU simulator: the program as built,
// run as a workshop script would, with its own home folder (so its own
// history).
#include "KuvPlus/IoData/ItemCatalog.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvToolProcess.h"
#include "common/IniText.h"

#include <map>
#include <sstream>

namespace kuv::test {
namespace {

// History reads what the program reports of its snapshots; Memory reads the simulator directly, so
// checks on the unit do not rely on the program under test.
class KuvToolHistoryTest : public KuvToolProcess {
protected:
    // The history as `history list` prints it: event -> snapshot.
    std::vector<std::pair<std::string, std::string>> History() {
        // EXPECT, not ASSERT: googletest's fatal assertions need a function returning void, and
        // this one returns the list.
        EXPECT_EQ(Run("history list"), 0) << err;
        std::vector<std::pair<std::string, std::string>> list;
        for (const std::string& line : OutLines()) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            // Tab splitting drops an empty last field, so a line ending in a tab counts one field
            // short.
            for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
            EXPECT_EQ(f.size(), 5u) << line;
            // Each pair is (event, snapshot name), taken from fields 2 and 0; a line of another
            // shape is reported above and left out.
            if (f.size() == 5) list.emplace_back(f[2], f[0]);
        }
        return list;
    }
    // The configuration items' bytes as the unit holds them.
    std::map<int, std::vector<uint8_t>> Memory() const {
        std::map<int, std::vector<uint8_t>> memory;
        // One entry per catalog item, keyed by code, so comparing two such maps with == checks
        // every item's bytes at once.
        for (const TItemSpec& spec : ItemCatalog()) memory[spec.Code] = sim->RawBytes(spec.Code);
        return memory;
    }

};

TEST_F(KuvToolHistoryTest, DiffListsWhatAFileChangedAndRestorePutsTheUnitBack) {
    sim->SetValue(39, 0, 7);  // ParamBlock39: something of the installer's own
    // Taken after item 39 is set, so the restore must bring that value back as well.
    const auto before = Memory();
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.ini")), 0) << err;
    ASSERT_TRUE(ReadWholeFile(home.File("unit.ini"), out));
    TIniText text(out);
    text.WriteString("Default", "PAR37R00", "0009");                        // AlarmCycles
    text.WriteString("Default", "PAR31R01", "0001_0100_0000_0000_FFFF_0000_0100_0000_0000_0005");  // VehicleTable49
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("edited.ini"), text.ToText()));
    ASSERT_EQ(Run("write --port COM1 " + home.File("edited.ini")), 0) << err;

    auto history = History();
    ASSERT_EQ(history.size(), 1u) << "the write found the unit as the read had stored it";
    EXPECT_EQ(history[0].first, "Read");
    const std::string snapshot = history[0].second;

    // Exit 1 means differences, with the live value first. The write put 5 in the tenth field of
    // row 1 and 9 in AlarmCycles, where the read had stored 0 and 1.
    EXPECT_EQ(Run("diff COM1 " + snapshot), 1) << err;
    EXPECT_EQ(OutLines(), (std::vector<std::string>{"VehicleTable49[1][9]: 5 -> 0", "AlarmCycles: 9 -> 1"}));
    EXPECT_EQ(Run("diff " + home.File("edited.ini") + " COM1"), 0) << out;

    EXPECT_EQ(Run("history restore --port COM1 " + snapshot), 0) << err;
    EXPECT_EQ(Memory(), before);
    // Names are unit/file, and the part after the slash is accepted alone; with no slash, npos + 1
    // wraps to 0 and the whole name would be used.
    EXPECT_EQ(Run("diff COM1 " + snapshot.substr(snapshot.find('/') + 1)), 0) << out;

    history = History();
    std::vector<std::string> events;
    for (const auto& h : history) events.push_back(h.first);
    // The read, the live read after the write (the restore found the unit
    // as that read had stored it: nothing new), the live read after the
    // restore.
    EXPECT_EQ(events, (std::vector<std::string>{"Read", "Read", "Read"}));
}

TEST_F(KuvToolHistoryTest, ShowGivesTheTextAndBadNamesEndWithTwo) {
    sim->SetValue(55, 0, 4);
    ASSERT_EQ(Run("read --port COM1"), 0) << err;
    const std::string unitText = out;
    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    const std::string snapshot = history[0].second;
    EXPECT_EQ(Run("history show " + snapshot), 0);
    EXPECT_EQ(out, unitText);
    EXPECT_EQ(Run("history list --unit " + snapshot.substr(0, snapshot.find('/'))), 0);
    EXPECT_EQ(OutLines().size(), 1u) << out;

    EXPECT_EQ(Run("diff defaults defaults"), 0);
    // Item 55 is AlarmCycles, whose default is 1, so the 4 set above is the only difference.
    EXPECT_EQ(Run("diff defaults " + snapshot), 1);
    EXPECT_EQ(OutLines(), std::vector<std::string>{"AlarmCycles: 1 -> 4"});
    // Every name that cannot be resolved, and a diff with only one side, ends with exit code 2.
    EXPECT_EQ(Run("history show nosuch.c40"), 2);
    EXPECT_EQ(Run("history list --unit 9999"), 2);
    EXPECT_EQ(Run("diff defaults " + home.File("missing.ini")), 2);
    EXPECT_EQ(Run("diff defaults"), 2);
    EXPECT_EQ(Run("history restore --port COM1 nosuch.c40"), 2);
}

TEST_F(KuvToolHistoryTest, FilesThatHoldNoConfigurationAreRefusedAndNothingReachesTheUnit) {
    sim->SetValue(55, 0, 4);
    const auto before = Memory();
    // A readable container whose text has no [Default] section; its table entry has no content, so
    // the loop does not overwrite it.
    ASSERT_TRUE(SaveCipherFile(std::string(40, ';') + "\r\n[Main]\r\nTitle=" + std::string(40, 'x') + "\r\n",
                               home.File("other.c40")));
    // In program.bin the length 36 keeps the NUL bytes, and the literal is split after \x7F so E
    // is not read as another hex digit; the file holds a [Default] line yet is refused as binary.
    struct TCase {
        const char* file;
        std::string content;  // none: written above
        const char* reason;
    } cases[] = {
        {"hostname", "garage-pc\n", "holds no configuration"},
        {"empty.ini", " ", "holds no configuration"},
        {"nothing.ini", "", "holds no text"},
        {"program.bin", std::string("\x7F" "ELF\x02\x01\x01\0\0\0[Default]\r\nPAR37R00=0009\r\n", 36), "binary"},
        {"settings.ini", "[Settings]\r\nComPort=3\r\n", "holds no configuration"},
        {"section.ini", "[Default]\r\n", "holds no configuration"},
        {"other.c40", {}, "holds no configuration"},
        {"broken.c40", std::string(300, 'x'), "does not open"},
    };
    for (const TCase& c : cases) {
        // An empty content is still written, so nothing.ini becomes an empty file.
        if (!c.content.empty() || std::string_view(c.file) != "other.c40") home.Write(c.file, c.content);
        const std::string file = home.File(c.file);
        // Write, restore and diff must each refuse the file the same way, before producing any
        // output.
        for (const std::string& command :
             {"write --port COM1 " + file, "history restore --port COM1 " + file, "diff " + file + " defaults"}) {
            EXPECT_EQ(Run(command), 2) << command;
            EXPECT_NE(err.find(file), std::string::npos) << command << "\n" << err;
            EXPECT_NE(err.find(c.reason), std::string::npos) << command << "\n" << err;
            EXPECT_EQ(out, "") << command;
        }
    }
    EXPECT_EQ(Run("diff COM1 " + home.File("hostname")), 2);
    EXPECT_EQ(out, "");
    // Neither the bytes nor the restart count show a write reaching the unit.
    EXPECT_EQ(Memory(), before);
    EXPECT_EQ(sim->RequestCount(ecusim::TSimMatch::Command(ecusim::kCmdRestart)), 0) << "nothing was written";
    EXPECT_EQ(Run("config decode " + home.File("other.c40")), 1);
    EXPECT_NE(err.find("holds no configuration"), std::string::npos) << err;
}

// A plain file stands where the History folder would go, so no snapshot can be stored.
TEST_F(KuvToolHistoryTest, AHistoryThatCannotBeStoredDoesNotStopTheWrite) {
    ASSERT_TRUE(ForceDirectories(home.File("Documents/KUV-Plus")));
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("Documents/KUV-Plus/History"), "not a folder"));
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("small.ini"), "[Default]\r\nPAR37R00=0004\r\n"));
    // The write still succeeds and item 55 gets the file's 4; only standard error tells of the
    // history.
    EXPECT_EQ(Run("write --port COM1 " + home.File("small.ini")), 0);
    EXPECT_EQ(sim->Value(55), 4);
    EXPECT_NE(err.find("History"), std::string::npos) << err;
}

}  // namespace
}  // namespace kuv::test
