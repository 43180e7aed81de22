// Catalogue lines, where their files go, and which entries the list keeps.
#include "KuvUpdate/Engine/Catalogue.h"
#include "TempDir.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"
#include "common/platform/Process.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using update::TUpdateList;

// Each case is a raw catalogue line with the path, date and size it must give, or a null path when
// ParseCatalogueLine must refuse it. The accepted cases show the date read as day/month/year, in
// either slash-and-colon or dot-and-dash form. Seconds are dropped, so 10:30:59 gives 10:30:00.
// Forward slashes in the path become backslashes, and blanks around the size are allowed. Refused
// lines include missing fields, one-digit date parts, days that the month or year lacks (31 April,
// 29 February 2023), month 13, hour 24, minute 60, and a size that is empty, non-numeric,
// negative, followed by another field, or too large for 64 bits.
TEST(CatalogueTest, LinesAreReadByTheirFixedPositions) {
    const struct {
        const char* line;
        const char* path;  // nullptr: refused
        update::TLocalDateTime date;
        uint64_t size;
    } cases[] = {
        {"update/KUV-Plus.ex_,01/02/2024 10:30:59,123456", "update\\KUV-Plus.ex_", {2024, 2, 1, 10, 30, 0}, 123456},
        {"a.txt,29.02.2024-23.59,5", "a.txt", {2024, 2, 29, 23, 59, 0}, 5},
        {"a b.txt,01/02/2024 10:30:00, 7 ", "a b.txt", {2024, 2, 1, 10, 30, 0}, 7},
        {"a.txt,01/02/2024 10:30:00,0", "a.txt", {2024, 2, 1, 10, 30, 0}, 0},
        {"a.txt", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:30:00", nullptr, {}, 0},
        {",01/02/2024 10:30:00,1", nullptr, {}, 0},
        {"a.txt,1/2/2024 10:30,1", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:3,1", nullptr, {}, 0},
        {"a.txt,31/04/2024 10:30:00,1", nullptr, {}, 0},
        {"a.txt,29/02/2023 10:30:00,1", nullptr, {}, 0},
        {"a.txt,01/13/2024 10:30:00,1", nullptr, {}, 0},
        {"a.txt,01/02/2024 24:00:00,1", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:60:00,1", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:30:00,", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:30:00,12x", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:30:00,-1", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:30:00,1,2", nullptr, {}, 0},
        {"a.txt,01/02/2024 10:30:00,99999999999999999999", nullptr, {}, 0},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto line = update::ParseCatalogueLine(c.line, &why);
        // ASSERT rather than EXPECT: when acceptance differs from the case, the test ends before
        // the field checks run against a result of the wrong kind.
        ASSERT_EQ(line.has_value(), c.path != nullptr) << c.line;
        if (!line) {
            // A refusal must always give a reason. An empty why fails the case even though the
            // line was refused.
            EXPECT_FALSE(why.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(line->path, c.path) << c.line;
        // Dates are compared after TimeOf converts both, so a case only has to give the same
        // resulting time as the parsed line.
        EXPECT_EQ(TimeOf(line->date), TimeOf(c.date)) << c.line;
        EXPECT_EQ(line->size, c.size) << c.line;
    }
}

// Without a byte order mark, each byte is read as Windows-1252 and written as UTF-8, so the single
// byte E8 becomes C3 A8. Lines end at CRLF, LF or a lone CR, and a last line without an ending is
// still kept.
TEST(CatalogueTest, TextIsWindows1252UnlessAByteOrderMarkSaysOtherwise) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(update::CatalogueLines("caff\xE8.txt\r\nb\nc\rd"), (Lines{"caff\xC3\xA8.txt", "b", "c", "d"}));
    // With the UTF-8 mark, the mark is dropped and the bytes are kept unchanged. The empty line
    // between two CRLFs stays as an empty string.
    EXPECT_EQ(update::CatalogueLines("\xEF\xBB\xBF" "caff\xC3\xA8\r\n\r\nx"), (Lines{"caff\xC3\xA8", "", "x"}));
    // The length is given because the UTF-16 data holds zero bytes, and a plain C string would end
    // at the first one. This is the little-endian mark, and the closing line break adds no empty
    // last line.
    EXPECT_EQ(update::CatalogueLines(std::string("\xFF\xFE" "a\0\xE8\0\n\0", 8)), (Lines{"a\xC3\xA8"}));
    // This is the big-endian mark. A UTF-16 CR followed by LF counts as one line break, as CRLF
    // does in the byte forms.
    EXPECT_EQ(update::CatalogueLines(std::string("\xFE\xFF\0a\0\xE8\0\r\0\n", 10)), (Lines{"a\xC3\xA8"}));
}

// The program folder is "/p" and the documents folder is "/d". Every staged file lands under
// "/p/Update", as the cases show.
class PlacementTest : public ::testing::Test {
protected:
    update::TUpdateFolders folders = update::FoldersOf("/p", "/d");
};

TEST_F(PlacementTest, TheFirstComponentChoosesTheFolder) {
    // The updater's file name comes from platform::ProgramFileName, so the check at the end
    // matches this platform's name for it.
    const std::string updater = "update/" + platform::ProgramFileName("Update");
    const struct {
        const char* path;
        const char* destination;  // nullptr: refused
        const char* stagingName;
        bool packed;
        const char* unpacked;
    } cases[] = {
        {"update\\KUV-Plus.ex_", "/p/KUV-Plus.exe", "KUV-Plus.ex_", true, "/p/Update/KUV-Plus.exe"},
        {"update/lib/Proto.dl_", "/p/lib/Proto.dll", "lib/Proto.dl_", true, "/p/Update/lib/Proto.dll"},
        {"config/cars/Fiat.c40", "/d/cars/Fiat.c40", "cars/Fiat.c40", false, "/p/Update/cars/Fiat.c40"},
        {"Languages.dll", "/p/Languages.dll", "Languages.dll", false, "/p/Update/Languages.dll"},
        {"other/x.txt", "/p/other/x.txt", "x.txt", false, "/p/Update/x.txt"},
        {"update/readme.tx_", "/p/readme.tx_", "readme.tx_", true, "/p/Update/readme.tx_"},
        {"update/X.EX_", "/p/X.EX_", "X.EX_", true, "/p/Update/X.EX_"},
        // Only the first component counts, so the rest of a path stays below it.
        {"abcdefg../update/x.exe", "/p/abcdefg../update/x.exe", "update/x.exe", false, "/p/Update/update/x.exe"},
        {"docs/config/x.txt", "/p/docs/config/x.txt", "config/x.txt", false, "/p/Update/config/x.txt"},
        {"update/../x.exe", nullptr, "", false, ""},
        {"update\\..\\..\\x.exe", nullptr, "", false, ""},
        {"\\x.exe", nullptr, "", false, ""},
        {"/x.exe", nullptr, "", false, ""},
        {"C:\\x.exe", nullptr, "", false, ""},
        {"update/C:x.exe", nullptr, "", false, ""},
        {"update//x.exe", nullptr, "", false, ""},
        {"update/", nullptr, "", false, ""},
        {"update/./x.exe", nullptr, "", false, ""},
        {"update/. ./x.exe", nullptr, "", false, ""},
        {"update/ /x.exe", nullptr, "", false, ""},
        {"update/x\x01.exe", nullptr, "", false, ""},
        {"update/list.txt", nullptr, "", false, ""},
        {"update/install.journal", nullptr, "", false, ""},
        {"", nullptr, "", false, ""},
    };
    for (const auto& c : cases) {
        const auto place = update::PlaceEntry(c.path, folders);
        ASSERT_EQ(place.has_value(), c.destination != nullptr) << c.path;
        if (!place) continue;
        EXPECT_EQ(place->destination, c.destination) << c.path;
        EXPECT_EQ(place->stagingName, c.stagingName) << c.path;
        // The staged file is always the staging name below "/p/Update", so it is checked from
        // stagingName and is not a column of its own.
        EXPECT_EQ(place->stagedFile, std::string("/p/Update/") + c.stagingName) << c.path;
        EXPECT_EQ(place->packed, c.packed) << c.path;
        EXPECT_EQ(place->unpackedFile, c.unpacked) << c.path;
    }
    // The running updater's own copy is never a staging name.
    EXPECT_FALSE(update::PlaceEntry(updater, folders));
    // A bare "update/update" is refused too, whatever ProgramFileName adds on this platform.
    EXPECT_FALSE(update::PlaceEntry("update/update", folders));
}

// The names Windows cannot hold, refused at the search by the Windows
// build (TNameCheck); text rules, so they are checked here too.
TEST(WindowsNames, DevicesCharactersEndsAndLengthsAreRefused) {
    // These device names match in any letter case, with an extension, and with a blank before the
    // extension ("nul .txt"). COM0, LPT10 and CONFIG.SYS are not device names. The refusal text
    // shows the device name in upper case. The 255 limit counts characters, not bytes: 255 letters
    // pass, 256 fail, and 200 two-byte letters (400 bytes) pass.
    const struct {
        std::string name;
        const char* refusal;  // "" when Windows holds it
    } cases[] = {
        {"KUV-Plus.exe", ""},
        {"Fiat 500.c40", ""},
        {"CONFIG.SYS", ""},
        {"COM0", ""},
        {"LPT10.txt", ""},
        {"aux", "device name AUX reserved by Windows"},
        {"Con.dll", "device name CON reserved by Windows"},
        {"nul .txt", "device name NUL reserved by Windows"},
        {"com7.c40", "device name COM7 reserved by Windows"},
        {"LPT1", "device name LPT1 reserved by Windows"},
        {"conout$", "device name CONOUT$ reserved by Windows"},
        {"a<b.txt", "character < in the name"},
        {"what?.txt", "character ? in the name"},
        {"pipe|.txt", "character | in the name"},
        {"quote\".txt", "character \" in the name"},
        {"star*.txt", "character * in the name"},
        {"tab\t.txt", "control character in the name"},
        {"readme.", "name ending in a dot or a blank"},
        {"readme ", "name ending in a dot or a blank"},
        {std::string(255, 'a'), ""},
        {std::string(256, 'a'), "name longer than 255 characters"},
        // 200 letters of two bytes each are 200 characters.
        {[] { std::string s; for (int i = 0; i < 200; ++i) s += "\xC3\xA8"; return s; }(), ""},
    };
    // An empty string from WindowsNameRefusal means the name is accepted.
    for (const auto& c : cases) EXPECT_EQ(update::WindowsNameRefusal(c.name), c.refusal) << c.name;
}

class UpdateListTest : public UpdateFixture {
protected:
    // Each entry is placed from the fixture's Folders(). The list then compares the entry against
    // the installed file on the real file system. The dereference assumes PlaceEntry accepts the
    // path, and every test here passes only accepted paths.
    TUpdateList::TAdded Add(const std::string& path, const update::TLocalDateTime& date, uint64_t size = 10) {
        update::TUpdateEntry entry;
        entry.serverPath = path;
        entry.time = TimeOf(date);
        entry.size = size;
        entry.place = *update::PlaceEntry(path, Folders());
        return list.Add(entry, update::PlatformFileSystem());
    }
    // Server paths in the order Entries() keeps them, so the tests can check which entry survived
    // a replacement or clash.
    std::vector<std::string> Listed() const {
        std::vector<std::string> paths;
        for (const auto& e : list.Entries()) paths.push_back(e.serverPath);
        return paths;
    }

    TUpdateList list;
    const update::TLocalDateTime noon{2024, 3, 1, 12, 0, 0}, noonAndAMinute{2024, 3, 1, 12, 1, 0},
        later{2024, 3, 2, 8, 0, 0};
};

// The installed program file is dated 30 TimeOf units after noon, and Fiat.c40 exactly at noon. An
// entry dated noon is therefore UpToDate for both, equal counting as not later. An entry a minute
// after noon is Added. A file not installed is always Added. TotalBytes counts only added entries:
// 100 + 20 + 5 = 125.
TEST_F(UpdateListTest, AnEntryIsListedOnlyWhenLaterThanTheInstalledFile) {
    program.Write("KUV-Plus.exe", "old");
    documents.Write("cars/Fiat.c40", "old");
    ASSERT_TRUE(update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(noon) + 30));
    ASSERT_TRUE(update::PlatformFileSystem().SetLastWriteTime(DocumentsFile("cars/Fiat.c40"), TimeOf(noon)));

    EXPECT_EQ(Add("update\\KUV-Plus.ex_", noon), TUpdateList::TAdded::UpToDate);
    EXPECT_EQ(Add("config\\cars\\Fiat.c40", noon), TUpdateList::TAdded::UpToDate);
    EXPECT_EQ(Add("update\\KUV-Plus.ex_", noonAndAMinute, 100), TUpdateList::TAdded::Added);
    EXPECT_EQ(Add("config\\cars\\Fiat.c40", noonAndAMinute, 20), TUpdateList::TAdded::Added);
    EXPECT_EQ(Add("update\\New.dll", noon, 5), TUpdateList::TAdded::Added);  // not installed yet
    EXPECT_EQ(list.TotalBytes(), 125u);
}

// a.ex_ is packed and unpacks to a.exe, so both paths share the destination /p/a.exe. The later
// date replaces the earlier entry. A date that is earlier or equal gives NotNewer. Only the
// surviving entry's 30 bytes are counted.
TEST_F(UpdateListTest, OfTwoEntriesForOneDestinationTheLaterStays) {
    EXPECT_EQ(Add("update\\a.ex_", noon, 10), TUpdateList::TAdded::Added);
    EXPECT_EQ(Add("update\\a.exe", later, 30), TUpdateList::TAdded::Added);  // same destination, later: replaces
    EXPECT_EQ(Add("update\\a.ex_", noonAndAMinute, 20), TUpdateList::TAdded::NotNewer);
    EXPECT_EQ(Add("update\\a.exe", later, 40), TUpdateList::TAdded::NotNewer);  // the same date is not later
    EXPECT_EQ(Listed(), (std::vector<std::string>{"update\\a.exe"}));
    EXPECT_EQ(list.TotalBytes(), 30u);
}

// update\x.txt and config\x.txt go to different folders, but both stage as x.txt, so the second is
// refused. b.ex_ unpacks to b.exe in the staging folder. B.EXE, differing only in case, clashes
// with it. The two kept entries of 10 bytes each give 20.
TEST_F(UpdateListTest, TwoDestinationsSharingAStagedFileKeepTheFirst) {
    EXPECT_EQ(Add("update\\x.txt", noon), TUpdateList::TAdded::Added);
    EXPECT_EQ(Add("config\\x.txt", noon), TUpdateList::TAdded::StagingClash);
    EXPECT_EQ(Add("update\\b.ex_", noon), TUpdateList::TAdded::Added);
    EXPECT_EQ(Add("tools\\B.EXE", noon), TUpdateList::TAdded::StagingClash);  // b.ex_ unpacks to b.exe there
    EXPECT_EQ(Listed(), (std::vector<std::string>{"update\\x.txt", "update\\b.ex_"}));
    EXPECT_EQ(list.TotalBytes(), 20u);
}

}  // namespace
}  // namespace kuv::test
