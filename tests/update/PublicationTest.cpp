// A publication is installed only as the distributor signed it: the list
// of sums, its signature, the trusted keys and the serial, and the hash of
// every file, against a local server.
#include "KuvUpdate/Engine/Publication.h"
#include "KuvUpdate/Engine/Signature.h"
#include "KuvUpdate/Engine/Updater.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using update::TSearchResult;
using update::TUpdater;


class PublicationTest : public UpdateFixture {
protected:
    PublicationTest() {
        program.Write("KUV-Plus.exe", "old program");
        update::PlatformFileSystem().SetLastWriteTime(ProgramFile("KUV-Plus.exe"), TimeOf(kOld));
        ServeFile("update/KUV-Plus.exe", newProgram);
        ServeFile("config/cars/Fiat.c40", "[Default]\r\n");
        lines = {CatalogueLine("update/KUV-Plus.exe", kNew, newProgram.size()),
                 CatalogueLine("config/cars/Fiat.c40", kNew, 11)};
        ServeCatalogue(lines);
    }
    TUpdater MakeUpdater(const update::TUpdateSettings& settings) {
        return TUpdater(Folders(), settings, update::kEnglishBlock, observer);
    }
    void ExpectNothingInstalled() {
        EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
        EXPECT_FALSE(FileExists(DocumentsFile("cars/Fiat.c40")));
    }

    const std::string newProgram = Payload(150000, 41);
    std::vector<std::string> lines;
};

TEST_F(PublicationTest, ASignedPublicationInstallsByteExactAndItsSerialIsKept) {
    TUpdater updater = MakeUpdater(Settings());
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ASSERT_TRUE(updater.Install());
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), "[Default]\r\n");
    EXPECT_EQ(Read(ProgramFile("KUV-Update.serial")), "1\n");
}

TEST_F(PublicationTest, AnyKeyOfTheSettingVouches) {
    const TTestKey old = MakeTestKey();
    update::TUpdateSettings settings = Settings();
    settings.publicKeys = old.publicKey + ", " + FixtureKey().publicKey;
    EXPECT_EQ(MakeUpdater(settings).Search(), TSearchResult::Found);
}

// Each case changes one thing of the good publication; the search is
// refused with its reason shown and nothing is listed.
TEST_F(PublicationTest, ASearchIsRefusedWithItsReason) {
    const TTestKey stranger = MakeTestKey();
    const std::string goodSums = SumsFor(lines, served_, 1);
    const struct {
        const char* name;
        std::function<void(update::TUpdateSettings&)> change;
        const char* reason;
    } cases[] = {
        {"no key", [](auto& s) { s.publicKeys = ""; }, "no PublicKey in KUV-Update.ini"},
        {"a key that is no key", [](auto& s) { s.publicKeys = "c2hvcnQ="; }, "PublicKey c2hvcnQ= is not a key"},
        {"no signature", [&](auto&) { server.ServeStatus(kSignaturePath, 404, "no"); }, "no signature (list.sums.sig)"},
        {"no list of sums", [&](auto&) { server.ServeStatus(kSumsPath, 404, "no"); }, "no list of sums"},
        {"signed by another key",
         [&](auto&) { server.Serve(kSignaturePath, SignatureFor(stranger, goodSums)); },
         "not signed by the distributor's key"},
        {"a changed list of sums",
         [&](auto&) { server.Serve(kSumsPath, goodSums + update::Sha256Hex("x") + " 1 update/x.dll\n"); },
         "not signed by the distributor's key"},
        {"a changed catalogue line",
         [&](auto&) {
             server.Serve(kCataloguePath, CatalogueLine("update/KUV-Plus.exe", kNew, newProgram.size() + 1) + "\r\n");
         },
         "catalogue line 1: update\\KUV-Plus.exe has another size than in the signed list"},
        {"a catalogue line the list does not hold",
         [&](auto&) {
             server.Serve(kCataloguePath, lines[0] + "\r\n" + CatalogueLine("update/evil.dll", kNew, 5) + "\r\n");
         },
         "catalogue line 2: update\\evil.dll is not in the signed list"},
        {"an older serial",
         [&](auto&) { program.Write("KUV-Update.serial", "2\n"); },
         "publication 1 is older than publication 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServeCatalogue(lines);
        program.Write("KUV-Update.serial", "1\n");
        observer = TRecordingObserver();
        update::TUpdateSettings settings = Settings();
        c.change(settings);
        TUpdater updater = MakeUpdater(settings);
        EXPECT_EQ(updater.Search(), TSearchResult::Failed);
        EXPECT_TRUE(updater.ToInstall().Empty());
        EXPECT_NE(updater.Refusal().find(c.reason), std::string::npos) << updater.Refusal();
        ASSERT_EQ(observer.catalogueMessages.size(), 1u);
        EXPECT_NE(observer.catalogueMessages[0].find(c.reason), std::string::npos);
        EXPECT_TRUE(LogHas(updater, "--->>> ERROR: Publication "));
        EXPECT_EQ(Read(ProgramFile("KUV-Update.serial")), c.name == std::string("an older serial") ? "2\n" : "1\n");
    }
    ExpectNothingInstalled();
}

TEST_F(PublicationTest, AFileWithOneChangedByteIsRefusedAsDamaged) {
    TUpdater updater = MakeUpdater(Settings());
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    std::string changed = newProgram;
    changed[70000] ^= 1;
    server.Serve("/download/kuv-plus/update/KUV-Plus.exe", changed);
    EXPECT_FALSE(updater.Install());
    EXPECT_TRUE(LogHas(updater, "--->>> ERROR: Checksum"));
    ExpectNothingInstalled();
    // The damaged file is not kept for the next run.
    EXPECT_FALSE(FileExists(Folders().staging + "KUV-Plus.exe"));
}

TEST_F(PublicationTest, AStagedFileChangedBetweenRunsIsFetchedAgain) {
    server.DropMidBody("/download/kuv-plus/config/cars/Fiat.c40", "[Default]\r\n");
    {
        TUpdater updater = MakeUpdater(Settings());
        ASSERT_EQ(updater.Search(), TSearchResult::Found);
        EXPECT_FALSE(updater.Install());
    }
    // Same size and date, other bytes.
    const std::string staged = Folders().staging + "KUV-Plus.exe";
    const auto time = update::PlatformFileSystem().LastWriteTime(staged);
    ASSERT_TRUE(time);
    std::string changed = newProgram;
    changed[5] ^= 1;
    ASSERT_TRUE(WriteWholeFileAtomic(staged, changed));
    update::PlatformFileSystem().SetLastWriteTime(staged, *time);

    ServeFile("config/cars/Fiat.c40", "[Default]\r\n");
    TUpdater updater = MakeUpdater(Settings());
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ASSERT_TRUE(updater.Install());
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), newProgram);
}

TEST(PublicationFormat, ListsOfSumsAndBase64) {
    std::string why;
    const std::string hash(64, 'a');
    const auto sums = update::ParseSums("serial 7\n" + hash + " 12 update/a b.dll\n", &why);
    ASSERT_TRUE(sums) << why;
    EXPECT_EQ(sums->serial, 7u);
    ASSERT_EQ(sums->files.count("update\\a b.dll"), 1u);
    EXPECT_EQ(sums->files.at("update\\a b.dll").size, 12u);
    const struct {
        std::string text, reason;
    } bad[] = {
        {"", "no serial"},
        {"serial x\n", "line 1: no serial"},
        {"serial 1\n" + hash + " 12\n", "line 2: not hash, size and path"},
        {"serial 1\n" + std::string(64, 'A') + " 12 a\n", "line 2: no SHA-256"},
        {"serial 1\n" + hash + " -1 a\n", "line 2: size not a whole number"},
        {"serial 1\n" + hash + " 1 a\n" + hash + " 1 a\n", "line 3: path listed twice"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(update::ParseSums(c.text, &why)) << c.text;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                     std::string("\xff\x00\x10zz", 5)})
        EXPECT_EQ(update::DecodeBase64(update::EncodeBase64(bytes)), bytes);
    EXPECT_EQ(update::EncodeBase64("foob"), "Zm9vYg==");
    for (const char* text : {"Zm9", "Zm9v!", "Z=9v", "Zg=a"}) EXPECT_FALSE(update::DecodeBase64(text)) << text;
}

}  // namespace
}  // namespace kuv::test
