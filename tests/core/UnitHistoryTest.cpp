// The unit history: one snapshot per event with its index line, nothing
// stored twice, writes that leave the history whole when they fail, the
// retention that keeps the first snapshot, and a failing store that warns
// once and never stops the job.
#include "FakeDataModule.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "KuvPlus/files/CipherContainer.h"
#include "common/FileUtil.h"
#include "common/IniText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

namespace kuv::test {
namespace {

using namespace std::chrono;

// 2026-12-16T12:43:21Z plus `s` seconds.
system_clock::time_point At(int s) {
    // At(1) gives 12:43:22, which is the "124322" in file names. At(9) gives 12:43:30, which is
    // "20261216-124330".
    return sys_days(year(2026) / 12 / 16) + hours(12) + minutes(43) + seconds(21 + s);
}

// A configuration text that differs with `n`.
std::string Config(int n) {
    // PAR37R00 carries the value that SetAlarmCycles and AlarmCycles change. The tests find out
    // which snapshot holds which configuration by reading it back.
    TIniText text;
    text.WriteString("Default", "PAR37R00", TKuvSerialData::EncodeValues(&n, 1));
    text.WriteString("Default", "PAR2DR00", "004B_0075_0076");  // "Kuv"
    return text.ToText();
}

// The directory order is unspecified, so the names are sorted before any comparison.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The events in the order Snapshots returns them.
std::vector<std::string> Events(const std::vector<TSnapshotInfo>& list) {
    std::vector<std::string> events;
    for (const auto& s : list) events.push_back(s.Event);
    return events;
}

// A fake module whose DataFolder holds the history. Its unit is stored under folder
// "0000_0000000000".
class UnitHistoryTest : public ::testing::Test {
protected:
    // The connected unit as the fake protocol object holds it.
    void Connected() {
        // The firmware set here appears in each index line.
        fake.proto.connected = true;
        fake->UnitFirmware = "2.5";
    }
    std::vector<TSnapshotInfo> UnitSnapshots() const {
        // Each call builds a new history object on the same folder, so what it lists comes from
        // the disk.
        return TUnitHistory(fake.data->DataFolder).Snapshots("0000_0000000000");
    }

    TFakeDataModule fake;
};

TEST_F(UnitHistoryTest, EverySnapshotHasItsIndexLineAndOpensAsAConfigurationFile) {
    Connected();
    // Nine events in all; the count checked after the loop equals this array's length.
    const char* events[] = {kEventConnect, kEventRead,    kEventLoad,    kEventUnattended, kEventWrite,
                            kEventRestore, kEventVehicle, kEventDefaults, kEventFirmware};
    int cycles = 1;
    for (const char* event : events) {
        // The value starts at 2 and grows each time, so no snapshot equals the one before it.
        fake->AlarmCycles->SetValue(++cycles);  // a change each time, so nothing is skipped
        fake->SetConfigName(std::string("Car ") + event);
        EXPECT_EQ(fake->TakeSnapshot(event), "") << event;
        const std::vector<TSnapshotInfo> list = UnitSnapshots();
        ASSERT_FALSE(list.empty());
        const TSnapshotInfo& s = list.back();
        EXPECT_EQ(s.Event, event);
        EXPECT_EQ(s.Firmware, "2.5");
        EXPECT_EQ(s.Name, std::string("Car ") + event);
        EXPECT_EQ(s.Time.size(), 20u) << s.Time;  // 2026-12-16T12:43:21Z
        EXPECT_NE(s.File.find(std::string("-") + event), std::string::npos) << s.File;
        // The snapshot file is a cipher container. Once opened, it must give exactly the module's
        // configuration text.
        const std::string text =
            LoadCipherFile(JoinPath(TUnitHistory(fake->DataFolder).UnitFolder("0000_0000000000"), s.File));
        EXPECT_EQ(text, fake->ConfigurationText()) << event;
        EXPECT_EQ(TIniText(text).ReadString("Default", "PAR37R00"), TKuvSerialData::EncodeValues(&cycles, 1));
    }
    EXPECT_EQ(UnitSnapshots().size(), std::size(events));
    EXPECT_TRUE(fake.ui.boxes.empty());
}

TEST_F(UnitHistoryTest, NothingIsStoredTwiceOrWithoutAUnit) {
    // Nothing is stored while no unit is connected.
    fake->TakeSnapshot(kEventLoad);
    EXPECT_TRUE(UnitSnapshots().empty()) << "no unit connected: nothing was read from one";
    Connected();
    fake->TakeSnapshot(kEventConnect);
    // The configuration has not changed since the connect snapshot, so this load is skipped.
    fake->TakeSnapshot(kEventLoad);
    EXPECT_EQ(Events(UnitSnapshots()), std::vector<std::string>{kEventConnect});
    // A change makes the next load differ, so it is stored.
    fake->AlarmCycles->SetValue(5);
    fake->TakeSnapshot(kEventLoad);
    EXPECT_EQ(Events(UnitSnapshots()), (std::vector<std::string>{kEventConnect, kEventLoad}));
}

TEST(UnitHistoryStore, AFailedWriteLeavesTheIndexAndOlderSnapshotsWhole) {
    // The write fails either at the snapshot file or at the index. The history must stay as it was
    // in both cases.
    for (const char* failing : {".c40", "index.txt"}) {
        TTempDir data;
        bool fail = false;
        // The 100 is the retention count. The writer hook lets the test make chosen writes fail,
        // as a full disk would.
        TUnitHistory history(data.Path(), 100, [&](const std::string& path, std::string_view content) {
            // A full disk: the file cannot be completed.
            if (fail && path.ends_with(failing)) return false;
            // Any other write goes through the normal atomic write.
            return WriteWholeFileAtomic(path, content);
        });
        // The id "0000 1" is stored under folder "0000_1".
        ASSERT_EQ(history.Store("0000 1", kEventConnect, "2.5", "A", Config(1), At(0)).Outcome,
                  TUnitHistory::TOutcome::Stored);
        ASSERT_EQ(history.Store("0000 1", kEventLoad, "2.5", "B", Config(2), At(1)).Outcome,
                  TUnitHistory::TOutcome::Stored);
        const std::string folder = history.UnitFolder("0000_1");
        std::string index;
        ASSERT_TRUE(ReadWholeFile(JoinPath(folder, "index.txt"), index));
        const std::vector<std::string> files = Files(folder);

        // From here on only the third store meets the failure.
        fail = true;
        const TUnitHistory::TResult r = history.Store("0000 1", kEventWrite, "2.5", "C", Config(3), At(2));
        EXPECT_EQ(r.Outcome, TUnitHistory::TOutcome::Failed) << failing;
        // The error names the unit's folder.
        EXPECT_NE(r.Error.find(folder), std::string::npos) << r.Error;
        std::string after;
        ASSERT_TRUE(ReadWholeFile(JoinPath(folder, "index.txt"), after));
        EXPECT_EQ(after, index) << failing;
        EXPECT_EQ(Files(folder), files) << failing << ": no partial or unlisted snapshot stays";
        // The load snapshot from At(1) can still be read.
        EXPECT_EQ(history.Text("0000_1", "20261216-124322-load.c40"), Config(2));
    }
}

TEST(UnitHistoryStore, RetentionKeepsTheFirstAndTheNewest) {
    TTempDir data;
    // Retention 3: the first snapshot is kept, plus the newest three. Of six stores at seconds 21
    // to 26, those stored at 22 and 23 are removed.
    TUnitHistory history(data.Path(), 3);
    for (int n = 0; n < 6; ++n) history.Store("U", kEventConnect, "1.0", "N", Config(n), At(n));
    const std::vector<TSnapshotInfo> list = history.Snapshots("U");
    std::vector<std::string> files;
    for (const auto& s : list) files.push_back(s.File);
    const std::vector<std::string> kept = {"20261216-124321-connect.c40", "20261216-124324-connect.c40",
                                           "20261216-124325-connect.c40", "20261216-124326-connect.c40"};
    EXPECT_EQ(files, kept);
    std::vector<std::string> onDisk = kept;
    // The lock and the index stay in the folder beside the snapshots.
    onDisk.insert(onDisk.begin(), {"index.lock", "index.txt"});
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(Files(history.UnitFolder("U")), onDisk);
    EXPECT_EQ(history.Text("U", kept[0]), Config(0));

    // Two in one second keep apart.
    history.Store("U", kEventLoad, "1.0", "N", Config(7), At(9));
    // A second snapshot in the same second and with the same event gets "-2" added to its name.
    history.Store("U", kEventLoad, "1.0", "N", Config(8), At(9));
    EXPECT_EQ(history.Snapshots("U").back().File, "20261216-124330-load-2.c40");
}

TEST_F(UnitHistoryTest, TheSettingChangesHowManyAreKept) {
    // Keep = 1 keeps the first and the newest. Of four stores with cycles 2 to 5, the ones holding
    // 0002 and 0005 remain.
    TIniFile(fake->SettingsPath()).WriteInteger("History", "Keep", 1);
    Connected();
    for (int n = 2; n < 6; ++n) {
        fake->AlarmCycles->SetValue(n);
        fake->TakeSnapshot(kEventLoad);
    }
    const auto list = UnitSnapshots();
    ASSERT_EQ(list.size(), 2u);
    const std::string folder = TUnitHistory(fake->DataFolder).UnitFolder("0000_0000000000");
    EXPECT_EQ(TIniText(LoadCipherFile(JoinPath(folder, list[0].File))).ReadString("Default", "PAR37R00"), "0002");
    EXPECT_EQ(TIniText(LoadCipherFile(JoinPath(folder, list[1].File))).ReadString("Default", "PAR37R00"), "0005");
}

TEST_F(UnitHistoryTest, AFolderThatCannotBeWrittenWarnsOnceAndIsLogged) {
    // Something that is no folder where the history belongs: nothing can be
    // created there, whoever runs the program.
    ASSERT_TRUE(WriteWholeFileAtomic(JoinPath(fake->DataFolder, "History"), "not a folder"));
    Connected();
    // The store fails and returns a message, but TakeSnapshot still returns and the test goes on.
    EXPECT_NE(fake->TakeSnapshot(kEventLoad), "");
    fake->AlarmCycles->SetValue(3);
    EXPECT_NE(fake->TakeSnapshot(kEventWrite), "");
    // Two failing stores bring up only one warning box, while the log records both.
    ASSERT_EQ(fake.ui.boxes.size(), 1u);
    EXPECT_EQ(fake.ui.boxes[0].kind, TMsgKind::Warning);
    EXPECT_NE(fake.ui.boxes[0].text.find("History"), std::string::npos) << fake.ui.boxes[0].text;
    std::string log;
    ASSERT_TRUE(ReadWholeFile(JoinPath(fake->DataFolder, "History.log"), log));
    EXPECT_NE(log.find(" load: "), std::string::npos) << log;
    EXPECT_NE(log.find(" write: "), std::string::npos) << log;
}

TEST(UnitHistoryStore, NamesStayInsideTheHistoryFolder) {
    // Characters that could leave the folder or clash are escaped as %XX, and a space becomes "_".
    // A dot at the start or end is escaped, and so is each lowercase letter, as "C%61%66..."
    // shows. An empty id gives "%".
    const std::pair<const char*, const char*> cases[] = {
        {"0000 0000000000", "0000_0000000000"},  // as earlier versions named it
        {"../../etc", "%2E.%2F..%2F%65%74%63"},
        {"", "%"},
        {"A\\B:C.", "A%5CB%3AC%2E"},
        {"AB_C 50%", "AB%5FC_50%25"},
        {"Caf\xC3\xA9 1", "C%61%66%C3%A9_1"}};
    // Each id must give exactly the folder name paired with it.
    for (const auto& [id, folder] : cases) EXPECT_EQ(TUnitHistory::UnitFolderName(id), folder) << id;

    TTempDir data;
    TUnitHistory history(data.Path());
    history.Store("U", kEventRead, "1.0", "N", Config(1), At(0));
    std::string index;
    ASSERT_TRUE(ReadWholeFile(JoinPath(history.UnitFolder("U"), "index.txt"), index));
    // The appended line names a file outside the folder, and "broken line" has no fields. Both are
    // left out, so only the stored snapshot is listed.
    index += "2026-12-16T12:43:22Z\tread\t1.0\tN\t../../KUV-Plus.ini\r\nbroken line\r\n";
    ASSERT_TRUE(WriteWholeFileAtomic(JoinPath(history.UnitFolder("U"), "index.txt"), index));
    EXPECT_EQ(history.Snapshots("U").size(), 1u);
    // A name that leaves the unit folder reads as empty text.
    EXPECT_EQ(history.Text("U", "../index.txt"), "");
}

}  // namespace
}  // namespace kuv::test

namespace kuv::test {
namespace {

TEST(UnitHistoryStore, IdentifiersThatEarlierVersionsMixedGetFoldersOfTheirOwn) {
    TTempDir data;
    TUnitHistory history(data.Path());
    // Earlier versions kept all of them in "AB_C", and "ab c" beside them
    // in "ab_c", which is the same folder where names ignore letter case.
    const std::vector<std::string> ids = {"AB C", "AB_C", "AB/C", "AB:C", "ab c"};
    // The five ids would clash as legacy names. Each must get a folder of its own, holding its own
    // single snapshot.
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(history.Store(ids[i], kEventRead, "1.0", "N", Config(int(i)), At(0)).Outcome,
                  TUnitHistory::TOutcome::Stored)
            << ids[i];
    EXPECT_EQ(history.Units().size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string unit = history.UnitFolderNameOf(ids[i]);
        // With no legacy folder on disk, the lookup gives the new escaped name.
        EXPECT_EQ(unit, TUnitHistory::UnitFolderName(ids[i]));
        const auto list = history.Snapshots(unit);
        ASSERT_EQ(list.size(), 1u) << ids[i];
        EXPECT_EQ(history.Text(unit, list[0].File), Config(int(i))) << ids[i];
    }
}

TEST(UnitHistoryStore, AFolderAnEarlierVersionNamedIsFoundAndMovedByTheNextSnapshot) {
    TTempDir data;
    TUnitHistory history(data.Path());
    const std::string id = "ab:1";
    // "ab:1" is given the legacy name "ab_1" and then moved.
    ASSERT_EQ(TUnitHistory::LegacyUnitFolderName(id), "ab_1");
    history.Store("X", kEventRead, "1.0", "N", Config(1), At(0));
    // Renaming X's folder makes it look like an "ab_1" folder left by an earlier version.
    std::filesystem::rename(history.UnitFolder("X"), history.UnitFolder("ab_1"));

    EXPECT_EQ(history.UnitFolderNameOf(id), "ab_1");
    EXPECT_EQ(history.Snapshots(history.UnitFolderNameOf(id)).size(), 1u);
    // The next store moves the legacy folder to the escaped name, keeping the read snapshot, and
    // removes "ab_1".
    ASSERT_EQ(history.Store(id, kEventLoad, "1.0", "N", Config(2), At(1)).Outcome, TUnitHistory::TOutcome::Stored);
    EXPECT_EQ(history.UnitFolderNameOf(id), TUnitHistory::UnitFolderName(id));
    EXPECT_EQ(Events(history.Snapshots(TUnitHistory::UnitFolderName(id))),
              (std::vector<std::string>{kEventRead, kEventLoad}));
    EXPECT_FALSE(DirectoryExists(history.UnitFolder("ab_1")));
}

// Three snapshots of "U", two of them in one second; each configuration
// named "C<n>" in its text as in its index line.
class UnitHistoryIndexTest : public ::testing::Test {
protected:
    // Stores a connect at At(0) and two loads at At(1); the second load gets the "-2" name.
    static void Fill(TUnitHistory& history) {
        for (int n = 0; n < 3; ++n) {
            TIniText text(Config(n));
            // The name is encoded as two values, the letter C and a digit.
            const int name[2] = {'C', '0' + n};
            text.WriteString("Default", "PAR2DR00", TKuvSerialData::EncodeValues(name, 2));
            ASSERT_EQ(history.Store("U", n == 0 ? kEventConnect : kEventLoad, "2.5", std::string{'C', char('0' + n)},
                                    text.ToText(), At(n == 0 ? 0 : 1))
                          .Outcome,
                      TUnitHistory::TOutcome::Stored);
        }
    }
    // The index sits in the unit folder next to the snapshots.
    static std::string Index(const TUnitHistory& history) { return JoinPath(history.UnitFolder("U"), "index.txt"); }
};

TEST_F(UnitHistoryIndexTest, AMissingDamagedOrStaleIndexIsRebuiltFromTheSnapshotFiles) {
    const std::vector<std::string> files = {"20261216-124321-connect.c40", "20261216-124322-load.c40",
                                            "20261216-124322-load-2.c40"};
    struct TCase {
        const char* what;
        std::function<std::string(const std::string& index)> damage;  // the index as left; none: removed
    } cases[] = {
        {"missing", [](const std::string&) { return std::string(); }},
        {"damaged", [](const std::string&) { return std::string("\0\x13garbage\r\n", 11); }},
        {"out of date",  // the last line lost
         [](const std::string& index) { return index.substr(0, index.rfind('\n', index.size() - 2) + 1); }},
        {"out of date",  // a file that is gone
         [](const std::string& index) { return index + "2026-12-16T12:43:29Z\tread\t2.5\tN\tgone.c40\r\n"; }},
    };
    for (const TCase& c : cases) {
        TTempDir data;
        TUnitHistory history(data.Path(), 2);
        Fill(history);
        const std::string folder = history.UnitFolder("U");
        std::string index;
        ASSERT_TRUE(ReadWholeFile(Index(history), index));
        // Files the store did not make: never listed, counted or removed.
        ASSERT_TRUE(WriteWholeFileAtomic(JoinPath(folder, "notes.txt"), "mine"));
        // An empty file named like an earlier snapshot. It must not be taken as the first snapshot
        // or be counted by retention.
        ASSERT_TRUE(WriteWholeFileAtomic(JoinPath(folder, "20261216-124300-read.c40"), ""));
        const std::string damaged = c.damage(index);
        // An empty result stands for the missing case, so the index is deleted instead of written.
        if (damaged.empty()) std::filesystem::remove(Index(history));
        else ASSERT_TRUE(WriteWholeFileAtomic(Index(history), damaged));

        std::string warning;
        const auto rebuilt = history.Snapshots("U", warning);
        // The warning tells which case was found, for example "index.txt was damaged".
        EXPECT_NE(warning.find(std::string("index.txt was ") + c.what), std::string::npos) << c.what << ": " << warning;
        // Name, time and event are read back from the files themselves, including the "C<n>"
        // written in each text.
        ASSERT_EQ(rebuilt.size(), 3u) << c.what;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(rebuilt[i].File, files[i]) << c.what;
            EXPECT_EQ(rebuilt[i].Time, i == 0 ? "2026-12-16T12:43:21Z" : "2026-12-16T12:43:22Z") << c.what;
            EXPECT_EQ(rebuilt[i].Event, i == 0 ? kEventConnect : kEventLoad) << c.what;
            EXPECT_EQ(rebuilt[i].Name, "C" + std::to_string(i)) << c.what;
        }

        // The next store writes the index back; the retention keeps the
        // first and the newest two of the snapshots the files hold.
        const TUnitHistory::TResult r = history.Store("U", kEventRead, "2.5", "N", Config(9), At(5));
        EXPECT_EQ(r.Outcome, TUnitHistory::TOutcome::Stored) << c.what << ": " << r.Error;
        // This store rebuilt the index, so it carries a warning. The listing after it finds a good
        // index and gives none.
        EXPECT_NE(r.Warning, "") << c.what;
        std::vector<std::string> kept;
        for (const TSnapshotInfo& s : history.Snapshots("U", warning)) kept.push_back(s.File);
        EXPECT_EQ(warning, "") << c.what;
        // With retention 2, the first and the newest two are kept, so files[1] is removed. The two
        // foreign files remain and are not listed.
        EXPECT_EQ(kept, (std::vector<std::string>{files[0], files[2], r.File})) << c.what;
        EXPECT_EQ(Files(folder), (std::vector<std::string>{"20261216-124300-read.c40", files[0], files[2],
                                                           r.File, "index.lock", "index.txt", "notes.txt"}))
            << c.what;
    }
}

TEST_F(UnitHistoryIndexTest, AByteOrderMarkAtTheStartOfTheIndexIsSkipped) {
    TTempDir data;
    TUnitHistory history(data.Path());
    Fill(history);
    std::string index;
    ASSERT_TRUE(ReadWholeFile(Index(history), index));
    // As a text editor saves it: the mark, and no comment line first.
    std::string edited;
    for (size_t pos = 0; pos < index.size();) {
        // One line is taken per step, including its "\r\n". Lines that begin with ';' are dropped.
        const size_t end = index.find('\n', pos) + 1;
        if (index[pos] != ';') edited += index.substr(pos, end - pos);
        pos = end;
    }
    // The UTF-8 byte order mark is placed before the first data line.
    ASSERT_TRUE(WriteWholeFileAtomic(Index(history), "\xEF\xBB\xBF" + edited));
    std::string warning;
    const auto list = history.Snapshots("U", warning);
    EXPECT_EQ(warning, "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Time, "2026-12-16T12:43:21Z");
    EXPECT_EQ(list[0].Event, kEventConnect);
}

TEST_F(UnitHistoryTest, ARebuiltIndexIsLoggedAndShownOnce) {
    Connected();
    fake->TakeSnapshot(kEventConnect);
    const std::string index = JoinPath(TUnitHistory(fake->DataFolder).UnitFolder("0000_0000000000"), "index.txt");
    for (int n = 2; n < 4; ++n) {
        // Each load finds a damaged index and rebuilds it from the files.
        ASSERT_TRUE(WriteWholeFileAtomic(index, "broken\r\n"));
        fake->AlarmCycles->SetValue(n);
        EXPECT_EQ(fake->TakeSnapshot(kEventLoad), "") << "the snapshot is stored";
    }
    EXPECT_EQ(Events(UnitSnapshots()), (std::vector<std::string>{kEventConnect, kEventLoad, kEventLoad}));
    // There were two rebuilds but only one box is shown.
    ASSERT_EQ(fake.ui.boxes.size(), 1u);
    EXPECT_EQ(fake.ui.boxes[0].kind, TMsgKind::Warning);
    EXPECT_NE(fake.ui.boxes[0].text.find("index.txt was damaged"), std::string::npos) << fake.ui.boxes[0].text;
    std::string log;
    ASSERT_TRUE(ReadWholeFile(JoinPath(fake->DataFolder, "History.log"), log));
    // Each rebuild writes its own line to the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

}  // namespace
}  // namespace kuv::test
