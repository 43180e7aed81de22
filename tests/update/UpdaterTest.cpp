// The search and the installation on real folders against a local server.
#include "KuvUpdate/Engine/Updater.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "UpdateFixture.h"
#include "common/FileUtil.h"
#include "common/PackedBlock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace kuv::test {
namespace {

namespace fs = std::filesystem;
using update::TSearchResult;
using update::TUpdater;

// A date later than kNew, given only to the library, so the test can tell that each file takes its
// own catalogue date.
const update::TLocalDateTime kNewer{2024, 3, 2, 8, 15, 0};

// A packing failure is recorded as a test failure without stopping the test, and the block is
// returned anyway.
std::string Packed(const std::string& data) {
    std::string block;
    EXPECT_TRUE(LzmaPack(data, block));
    return block;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every file below `folder`, relative, with its content.
std::map<std::string, std::string> Tree(const std::string& folder) {
    // Keys are paths relative to the folder, so trees from any temporary location can be compared.
    // Only regular files are kept, so an empty folder leaves no trace here.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string content;
        ReadWholeFile(entry.path().string(), content);
        files[fs::relative(entry.path(), folder).string()] = content;
    }
    return files;
}

// The platform's files, except that one call kills the process (SIGKILL,
// as a crash or a pulled plug ends it: nothing flushed or closed first).
class TCrashingFileSystem : public update::TFileSystem {
public:
    // Renames are counted from 1, so the value 0 never matches and disables this crash.
    int crashAtRename = 0;           // the n-th Rename never happens
    // Once renames reaches this count, the next Remove kills the process; 0 turns this off.
    int crashAtRemoveAfterRenames = 0;  // a Remove once that many renames were made
    // Counts every Rename call, including the one that kills the process.
    int renames = 0;

    std::optional<update::TFileTime> LastWriteTime(const std::string& p) override { return base.LastWriteTime(p); }
    bool SetLastWriteTime(const std::string& p, update::TFileTime t) override { return base.SetLastWriteTime(p, t); }
    std::optional<uint64_t> FileSize(const std::string& p) override { return base.FileSize(p); }
    bool Rename(const std::string& from, const std::string& to) override {
        // The process dies before base.Rename runs. With crashAtRename = 4, three renames took
        // place and the fourth never does.
        if (++renames == crashAtRename) kill(getpid(), SIGKILL);
        return base.Rename(from, to);
    }
    bool CopyFlushed(const std::string& from, const std::string& to) override { return base.CopyFlushed(from, to); }
    bool WriteFlushed(const std::string& p, std::string_view c) override { return base.WriteFlushed(p, c); }
    bool CopyPermissions(const std::string& from, const std::string& to) override {
        return base.CopyPermissions(from, to);
    }
    bool Remove(const std::string& p) override {
        // The kill comes before the file is removed, so the file is still on disk.
        if (crashAtRemoveAfterRenames && renames >= crashAtRemoveAfterRenames) kill(getpid(), SIGKILL);
        return base.Remove(p);
    }
    bool SetHidden(const std::string& p) override { return base.SetHidden(p); }

private:
    // Every call passes through to the platform's file system; only the checks above interrupt it.
    update::TFileSystem& base = update::PlatformFileSystem();
};

class UpdaterTest : public UpdateFixture {
protected:
    // The English block is used, so the log and message texts compared below are in English.
    TUpdater MakeUpdater(update::TFileSystem& fileSystem = update::PlatformFileSystem()) {
        return TUpdater(Folders(), Settings(), update::kEnglishBlock, observer, fileSystem);
    }
    // Installed files of an earlier version, dated kOld.
    void InstallOldVersion() {
        program.Write("KUV-Plus.exe", "old program");
        program.Write("ProtoKuv.dll", "old library");
        documents.Write("cars/Fiat.c40", "old configuration");
        // Dating the old files kOld makes every served entry dated kNew or kNewer count as newer
        // in the search.
        for (const std::string& f : {ProgramFile("KUV-Plus.exe"), ProgramFile("ProtoKuv.dll"), DocumentsFile("cars/Fiat.c40")})
            update::PlatformFileSystem().SetLastWriteTime(f, TimeOf(kOld));
    }
    // A new version of all three, the program and the library packed.
    void ServeNewVersion() {
        // The program and library are served under packed names (.ex_, .dl_) and are read back as
        // .exe and .dll. Each catalogue size is the size of the bytes actually served.
        ServeFile("update/KUV-Plus.ex_", Packed(program2));
        ServeFile("update/ProtoKuv.dl_", Packed(library2));
        ServeFile("config/cars/Fiat.c40", configuration2);
        ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, Packed(program2).size()),
                        CatalogueLine("update/ProtoKuv.dl_", kNewer, Packed(library2).size()),
                        CatalogueLine("config/cars/Fiat.c40", kNew, configuration2.size())});
    }
    void ExpectOldVersion() {
        EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "old program");
        EXPECT_EQ(Read(ProgramFile("ProtoKuv.dll")), "old library");
        EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), "old configuration");
    }
    // No temporary, backup or journal anywhere.
    void ExpectNoLeftovers() {
        // Only names are checked: staged copies carry ".~new-", backups ".~old-", and the journal
        // is "install.journal", as in the recovery test's journal lines.
        for (const std::string& folder : {program.Path(), documents.Path()})
            for (const auto& [name, content] : Tree(folder)) {
                EXPECT_EQ(name.find(".~new-"), std::string::npos) << name;
                EXPECT_EQ(name.find(".~old-"), std::string::npos) << name;
                EXPECT_EQ(name.find("install.journal"), std::string::npos) << name;
            }
    }
    // Server paths of the failed entries, with the backslashes the updater stores them in.
    std::vector<std::string> FailedPaths(const TUpdater& updater) {
        std::vector<std::string> paths;
        for (const auto& e : updater.Failed()) paths.push_back(e.serverPath);
        return paths;
    }

    const std::string program2 = Payload(300000, 11), library2 = Payload(200000, 12),
                      configuration2 = "[Default]\r\nNew=1\r\n";
};

TEST_F(UpdaterTest, TheSearchListsNewerFilesAndRefusesBadLines) {
    InstallOldVersion();
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, 1000), CatalogueLine("update/ProtoKuv.dll", kOld, 20),
                    "update/broken.dll,1/2/2024,5", CatalogueLine("update/../../escape.exe", kNew, 5),
                    CatalogueLine("C:\\escape.exe", kNew, 5), "", CatalogueLine("config/cars/Fiat.c40", kNew, 30),
                    CatalogueLine("update/cars/Fiat.c40", kNewer, 7)});
    // A user's list.txt in the current folder stays as it is.
    TTempDir current;
    // The search runs with this folder as the current one, so a catalogue read or written by a
    // relative name would touch this file.
    current.Write("list.txt", "mine");
    const fs::path before = fs::current_path();
    fs::current_path(current.Path());
    TUpdater updater = MakeUpdater();
    const TSearchResult result = updater.Search();
    fs::current_path(before);

    ASSERT_EQ(result, TSearchResult::Found);
    std::vector<std::string> listed;
    for (const auto& e : updater.ToInstall().Entries()) listed.push_back(e.serverPath);
    EXPECT_EQ(listed, (std::vector<std::string>{"update\\KUV-Plus.ex_", "config\\cars\\Fiat.c40"}));
    // 1030 = 1000 for the program + 30 for the configuration; skipped and refused lines add
    // nothing.
    EXPECT_EQ(updater.ToInstall().TotalBytes(), 1030u);
    const auto& log = updater.Log().Lines();
    // The log opens with the connection, its opening and the catalogue download, in that order.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
              (std::vector<std::string>{"Connection CONN-OK LAN ", "OpenConnection", "DownloadListFile"}));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 3: date too short"));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 4: path component of dots and blanks"));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 5: colon in path"));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 8: staging name taken by another entry"));
    EXPECT_EQ(log.back(), "CloseConnection");
    std::vector<std::pair<size_t, std::string>> refused;
    for (const auto& r : updater.RefusedLines()) refused.emplace_back(r.line, r.path);
    EXPECT_EQ(refused, (std::vector<std::pair<size_t, std::string>>{{3, "update/broken.dll,1/2/2024,5"},
                                                                     {4, "update\\..\\..\\escape.exe"},
                                                                     {5, "C:\\escape.exe"},
                                                                     {8, "update\\cars\\Fiat.c40"}}));
    EXPECT_EQ(Read(current.File("list.txt")), "mine");
    // The downloaded catalogue is not left behind in the staging folder.
    EXPECT_FALSE(FileExists(Folders().staging + "list.txt"));
    // A successful search leaves the step label empty and shows no catalogue message.
    EXPECT_EQ(observer.labels[update::TLabel::SearchStep], "");
    EXPECT_TRUE(observer.catalogueMessages.empty());
}

TEST_F(UpdaterTest, TheSearchEndsNothingNewOrFailed) {
    InstallOldVersion();
    // A valid catalogue whose only entry is as old as the installed program, so there is nothing
    // new.
    const std::string upToDate = CatalogueLine("update/KUV-Plus.exe", kOld, 11) + "\r\n";
    server.Serve("/uptodate" + std::string(kCataloguePath), upToDate);
    // Sums and a signature made with the fixture key go with it, so the "/uptodate" case fails or
    // passes on content alone.
    const std::string sums = SumsFor({upToDate}, {}, 1);
    server.Serve("/uptodate" + std::string(kSumsPath), sums);
    server.Serve("/uptodate" + std::string(kSignaturePath), SignatureFor(FixtureKey(), sums));
    // Failure cases follow: a 404 with an HTML body, a connection dropped mid-body, a closed port,
    // and an address that is not http(s).
    server.ServeStatus("/missing" + std::string(kCataloguePath), 404, "<html>no</html>");
    // The cut body begins with the whole valid catalogue, so the search must reject a truncated
    // catalogue rather than use its complete first part.
    server.DropMidBody("/cut" + std::string(kCataloguePath), upToDate + CatalogueLine("update/KUV-Plus.exe", kNew, 11));
    const struct {
        std::string server;
        TSearchResult result;
        bool message;  // "the list cannot be had" shown
    } cases[] = {
        {server.Url() + "/uptodate", TSearchResult::NothingNew, false},
        {server.Url() + "/missing", TSearchResult::Failed, true},
        {server.Url() + "/cut", TSearchResult::Failed, true},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()), TSearchResult::Failed, true},
        {"no server", TSearchResult::Failed, true},  // "... refused: not an http:// or https:// address"
    };
    for (const auto& c : cases) {
        // A fresh observer per case keeps message counts from adding up across cases.
        observer = TRecordingObserver();
        update::TUpdateSettings settings = Settings();
        settings.server = c.server;
        TUpdater updater(Folders(), settings, update::kEnglishBlock, observer);
        EXPECT_EQ(updater.Search(), c.result) << c.server;
        EXPECT_EQ(observer.catalogueMessages.size(), c.message ? 1u : 0u) << c.server;
        if (c.message) {
            // An rfind at position 0 returning 0 means the message starts with this text; what
            // follows depends on the cause.
            EXPECT_EQ(observer.catalogueMessages[0].rfind("Impossible obtaining the list of files to update. ", 0), 0u);
        }
        EXPECT_FALSE(FileExists(Folders().staging + "list.txt")) << c.server;
    }
}

TEST_F(UpdaterTest, SearchingAgainStartsFromAnEmptyList) {
    // The first search lists two files, 12 bytes in all.
    ServeCatalogue({CatalogueLine("update/a.dll", kNew, 5), CatalogueLine("update/b.dll", kNew, 7)});
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ServeCatalogue({CatalogueLine("update/b.dll", kNew, 7)});
    // The second catalogue drops a.dll. One entry and 7 bytes show the list was cleared; added to
    // the first, it would give 2 entries and 12 bytes.
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ASSERT_EQ(updater.ToInstall().Entries().size(), 1u);
    EXPECT_EQ(updater.ToInstall().TotalBytes(), 7u);
}

TEST_F(UpdaterTest, EveryFileIsInstalledWithItsDateAndTheNextSearchFindsThemCurrent) {
    InstallOldVersion();
    // These permissions on the old program must be carried over to the new file.
    fs::permissions(ProgramFile("KUV-Plus.exe"), fs::perms(0750));
    ServeNewVersion();
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ASSERT_TRUE(updater.Install());

    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), program2);
    EXPECT_EQ(Read(ProgramFile("ProtoKuv.dll")), library2);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), configuration2);
    auto& files = update::PlatformFileSystem();
    // Each file takes its catalogue date, kNew or kNewer, rather than the time it was written; the
    // final search relies on this.
    EXPECT_EQ(files.LastWriteTime(ProgramFile("KUV-Plus.exe")), TimeOf(kNew));
    EXPECT_EQ(files.LastWriteTime(ProgramFile("ProtoKuv.dll")), TimeOf(kNewer));
    EXPECT_EQ(files.LastWriteTime(DocumentsFile("cars/Fiat.c40")), TimeOf(kNew));
    EXPECT_EQ(fs::status(ProgramFile("KUV-Plus.exe")).permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_TRUE(updater.Failed().empty());
    EXPECT_TRUE(updater.ToInstall().Empty());
    // The staging folder is empty again, its sub-folders gone.
    EXPECT_TRUE(Tree(Folders().staging).empty());
    EXPECT_FALSE(fs::exists(Folders().staging + "cars"));
    ExpectNoLeftovers();
    const auto& log = updater.Log().Lines();
    EXPECT_TRUE(Contains(log, "DownloadFile KUV-Plus.ex_"));
    // The log names staged files relative to the staging folder, with the platform's separator.
    EXPECT_TRUE(Contains(log, "DownloadFile cars" + std::string(1, fs::path::preferred_separator) + "Fiat.c40"));
    EXPECT_EQ(log.back(), "InstalledFiles");

    // Installed dates now equal the catalogue dates, so a new updater against the same catalogue
    // finds nothing newer.
    TUpdater next = MakeUpdater();
    EXPECT_EQ(next.Search(), TSearchResult::NothingNew);
}

// A name the file system refuses could never be written: once listed, it
// kept every other file from being installed, at every run.
TEST_F(UpdaterTest, AnEntryTheFileSystemCannotHoldIsRefusedAndTheOthersInstall) {
    InstallOldVersion();
    // 300 'n' characters plus ".dll" make a single name of 304 bytes, past the 255-byte limit.
    const std::string longName = "update/" + std::string(300, 'n') + ".dll";
    std::string deep = "config";
    for (int i = 0; i < 20; ++i) deep += "/" + std::string(220, 'd');  // 4,400 bytes, no name too long
    deep += "/x.c40";
    ServeFile(longName, "x");
    ServeFile(deep, "y");
    ServeFile("update/KUV-Plus.ex_", Packed(program2));
    ServeFile("config/cars/Fiat.c40", configuration2);
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, Packed(program2).size()),
                    CatalogueLine(longName, kNew, 1), CatalogueLine(deep, kNew, 1),
                    CatalogueLine("config/cars/Fiat.c40", kNew, configuration2.size())});
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    std::vector<std::string> listed;
    for (const auto& e : updater.ToInstall().Entries()) listed.push_back(e.serverPath);
    EXPECT_EQ(listed, (std::vector<std::string>{"update\\KUV-Plus.ex_", "config\\cars\\Fiat.c40"}));
    const std::string nameTooLong = "the file system cannot hold it: name longer than the file system's 255 bytes";
    // The deep path is refused for its total length even though every one of its names fits.
    const std::string pathTooLong = "the file system cannot hold it: path longer than the file system's 4095 bytes";
    ASSERT_EQ(updater.RefusedLines().size(), 2u);
    EXPECT_EQ(updater.RefusedLines()[0].line, 2u);
    EXPECT_EQ(updater.RefusedLines()[0].reason, nameTooLong);
    EXPECT_EQ(updater.RefusedLines()[1].line, 3u);
    EXPECT_EQ(updater.RefusedLines()[1].reason, pathTooLong);
    EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: CatalogueLine 2: " + nameTooLong));
    EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: CatalogueLine 3: " + pathTooLong));

    // The two refused lines do not stop the other two files from installing.
    ASSERT_TRUE(updater.Install());
    EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), program2);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), configuration2);
    ExpectNoLeftovers();
}

TEST_F(UpdaterTest, ADropMidFileChangesNothingAndTheRerunFetchesOnlyWhatIsMissing) {
    InstallOldVersion();
    ServeNewVersion();
    // Only the library's download is cut; the program and configuration arrive whole.
    server.DropMidBody("/download/kuv-plus/update/ProtoKuv.dl_", Packed(library2));
    {
        TUpdater updater = MakeUpdater();
        ASSERT_EQ(updater.Search(), TSearchResult::Found);
        EXPECT_FALSE(updater.Install());
        // The single broken download makes Install return false and is the only failed entry.
        EXPECT_EQ(FailedPaths(updater), (std::vector<std::string>{"update\\ProtoKuv.dl_"}));
        EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: DownloadFile ProtoKuv.dl_"));
    }
    // Two files downloaded whole, yet none was installed: one failure leaves every installed file
    // as it was.
    ExpectOldVersion();
    ExpectNoLeftovers();

    // The library is now served whole for the rerun.
    ServeFile("update/ProtoKuv.dl_", Packed(library2));
    const size_t requestsBefore = server.Requests().size();
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ASSERT_TRUE(updater.Install());
    // After requestsBefore the server sees the catalogue, sums, signature and the library only.
    // The program and configuration staged by the first run are reused, not fetched again.
    const auto targets = server.Targets();
    EXPECT_EQ(std::vector<std::string>(targets.begin() + std::ptrdiff_t(requestsBefore), targets.end()),
              (std::vector<std::string>{kCataloguePath, kSumsPath, kSignaturePath,
                                        "/download/kuv-plus/update/ProtoKuv.dl_"}));
    EXPECT_EQ(Read(ProgramFile("ProtoKuv.dll")), library2);
    EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), configuration2);
}

TEST_F(UpdaterTest, AnUnwritableDestinationInstallsNothing) {
    InstallOldVersion();
    // A file named "plugins" where Extra.dll needs a folder makes that one destination unwritable.
    program.Write("plugins", "a file where a folder should be");
    ServeNewVersion();
    ServeFile("update/plugins/Extra.dll", "extra");
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, Packed(program2).size()),
                    CatalogueLine("config/cars/Fiat.c40", kNew, configuration2.size()),
                    CatalogueLine("update/plugins/Extra.dll", kNew, 5)});
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    EXPECT_FALSE(updater.Install());
    // Nothing was installed: every file is listed, the one that failed named.
    EXPECT_EQ(FailedPaths(updater), (std::vector<std::string>{"update\\KUV-Plus.ex_", "config\\cars\\Fiat.c40",
                                                             "update\\plugins\\Extra.dll"}));
    // Counting from 0, index 2 in the failed list is update\plugins\Extra.dll, the entry that
    // caused the failure.
    EXPECT_EQ(updater.FailedCause(), 2u);
    ExpectOldVersion();
    ExpectNoLeftovers();
    // The file that blocked the folder is left untouched.
    EXPECT_EQ(Read(ProgramFile("plugins")), "a file where a folder should be");
    // The staged files stay for the next run.
    EXPECT_TRUE(FileExists(Folders().staging + "KUV-Plus.ex_"));
}

TEST_F(UpdaterTest, PackedFilesThatDoNotUnpackInstallNothing) {
    InstallOldVersion();
    // The program is served as plain text, so unpacking fails. readme.tx_ is packed but has no
    // unpacked name. Both fail, and the configuration is still not installed.
    ServeFile("update/KUV-Plus.ex_", "not a packed block at all");
    ServeFile("update/readme.tx_", Packed(program2));  // no unpacked name for it
    ServeFile("config/cars/Fiat.c40", configuration2);
    ServeCatalogue({CatalogueLine("update/KUV-Plus.ex_", kNew, 25), CatalogueLine("update/readme.tx_", kNew,
                                                                                   Packed(program2).size()),
                    CatalogueLine("config/cars/Fiat.c40", kNew, configuration2.size())});
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    EXPECT_FALSE(updater.Install());
    EXPECT_EQ(FailedPaths(updater), (std::vector<std::string>{"update\\KUV-Plus.ex_", "update\\readme.tx_"}));
    EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: UnpackFile KUV-Plus.ex_"));
    ExpectOldVersion();
    // The packed file does not land under its packed name either.
    EXPECT_FALSE(FileExists(ProgramFile("readme.tx_")));
}

TEST_F(UpdaterTest, CancelDuringTheDownloadsListsTheRestAndInstallsNothing) {
    InstallOldVersion();
    ServeNewVersion();
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    // Runs on each observer event. The first event after the current-file bar gets a value asks to
    // cancel, which happens during the first download.
    observer.onEvents = [&] {
        if (!observer.bars[update::TBar::CurrentFile].empty()) updater.RequestCancel();
    };
    EXPECT_FALSE(updater.Install());
    // Every entry is reported, including those not yet downloaded when the cancel came.
    EXPECT_EQ(FailedPaths(updater), (std::vector<std::string>{"update\\KUV-Plus.ex_", "update\\ProtoKuv.dl_",
                                                             "config\\cars\\Fiat.c40"}));
    ExpectOldVersion();
    ExpectNoLeftovers();
}

TEST_F(UpdaterTest, AServerGoneSilentAfterTheSearchFailsEveryFile) {
    InstallOldVersion();
    ServeNewVersion();
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    // The catalogue was fetched before the server fell silent. Every download then gets no answer
    // and fails at sending the request.
    for (const char* path : {"update/KUV-Plus.ex_", "update/ProtoKuv.dl_", "config/cars/Fiat.c40"})
        server.Silent("/download/kuv-plus/" + std::string(path));
    EXPECT_FALSE(updater.Install());
    EXPECT_EQ(FailedPaths(updater), (std::vector<std::string>{"update\\KUV-Plus.ex_", "update\\ProtoKuv.dl_",
                                                             "config\\cars\\Fiat.c40"}));
    EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: SendRequest"));
    ExpectOldVersion();
    ExpectNoLeftovers();
}

TEST_F(UpdaterTest, AnInstallationCutShortByACrashIsFinishedByTheNextRun) {
    // Each case kills a child process at one file system step. The first two crash mid-swap and
    // must be rolled back to the old version. The third crashes after every file is in and must be
    // finished forward.
    const struct {
        int crashAtRename;
        int crashAtRemoveAfterRenames;
        bool newVersion;  // what the next run leaves installed
    } cases[] = {
        // renames: 1 journal, 2 program -> backup, 3 new program in, 4 library -> backup, ...
        {4, 0, false},
        {3, 0, false},
        // 8 = the committed journal: all files are in, the backups are removed later
        {0, 8, true},
    };
    for (const auto& c : cases) {
        InstallOldVersion();
        ServeNewVersion();
        // Forking lets the SIGKILL end only the child, while the parent checks what it left on
        // disk.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TCrashingFileSystem crashing;
            crashing.crashAtRename = c.crashAtRename;
            crashing.crashAtRemoveAfterRenames = c.crashAtRemoveAfterRenames;
            TRecordingObserver quiet;
            TUpdater updater(Folders(), Settings(), update::kEnglishBlock, quiet, crashing);
            if (updater.Search() == TSearchResult::Found) updater.Install();
            // _exit skips the child's cleanup. Any exit rather than a SIGKILL fails the assert
            // below.
            _exit(3);  // did not crash
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no crash at " << c.crashAtRename;
        // The journal must be on disk after every crash, since the next run's recovery starts from
        // it.
        ASSERT_TRUE(FileExists(Folders().staging + "install.journal"));
        if (c.crashAtRename == 4) {
            // The crash left a new program beside the old library.
            EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), program2);
            EXPECT_EQ(Read(ProgramFile("ProtoKuv.dll")), "old library");
        }

        TUpdater next = MakeUpdater();
        next.Search();
        // The next updater's search recovers before anything else, so recovery is its first log
        // line.
        EXPECT_EQ(next.Log().Lines().front(), "RecoverInstall");
        if (c.newVersion) {
            EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), program2);
            EXPECT_EQ(Read(ProgramFile("ProtoKuv.dll")), library2);
            EXPECT_EQ(Read(DocumentsFile("cars/Fiat.c40")), configuration2);
        } else {
            ExpectOldVersion();
        }
        // Either way, recovery removes the staged copies, backups and journal.
        ExpectNoLeftovers();
    }
}

TEST_F(UpdaterTest, NoEntryWritesIntoTheStagingFolderOrOverTheUpdatersOwnFiles) {
    InstallOldVersion();
    ServeNewVersion();
    // The served file poses as a journal entry pointing outside the folders; it must never be
    // written over the staging folder's journal.
    ServeFile("update/Update/install.journal", "file\t/etc/passwd");
    const std::vector<std::string> lines = {
        CatalogueLine("update/KUV-Plus.ex_", kNew, Packed(program2).size()),
        CatalogueLine("update/Update/install.journal", kNew, 19),
        CatalogueLine("update/update/Update.exe", kNew, 19),
        CatalogueLine("update/KUV-Update.http", kNew, 19),
        CatalogueLine("update/KUV-Update.serial", kNew, 19),
    };
    ServeCatalogue(lines);
    TUpdater updater = MakeUpdater();
    ASSERT_EQ(updater.Search(), TSearchResult::Found);
    ASSERT_EQ(updater.ToInstall().Entries().size(), 1u);
    const auto& log = updater.Log().Lines();
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 2: destination inside the staging folder"));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 3: destination inside the staging folder"));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 4: destination is the updater's own file"));
    EXPECT_TRUE(Contains(log, "--->>> ERROR: CatalogueLine 5: destination is the updater's own file"));
}

TEST_F(UpdaterTest, RecoveryRefusesAJournalThatNamesAFileOutsideTheFolders) {
    TTempDir elsewhere;
    elsewhere.Write("precious.txt", "keep me");
    program.Write("KUV-Plus.exe", "program");
    const std::string outside = elsewhere.File("precious.txt");
    // Four journals to refuse. In the first, the destination is outside the folders. In the
    // second, the staged file is outside. The third has relative paths. The fourth has a folder
    // entry outside the folders.
    for (const std::string& line : {"file\t" + outside + "\t" + ProgramFile("a.~new-1") + "\t" + ProgramFile("a.~old-1") + "\t0",
                                    "file\t" + ProgramFile("KUV-Plus.exe") + "\t" + outside + "\t" + ProgramFile("b") + "\t1",
                                    std::string("file\tKUV-Plus.exe\tKUV-Plus.exe.~new-1\tKUV-Plus.exe.~old-1\t0"),
                                    "folder\t" + elsewhere.Path()}) {
        SCOPED_TRACE(line);
        // The staging folder is created first so the journal can be written into it.
        ForceDirectories(Folders().staging);
        ASSERT_TRUE(WriteWholeFileAtomic(Folders().staging + "install.journal",
                                         "KUV-Update journal 1\nstate\tswapping\n" + line + "\n"));
        TUpdater updater = MakeUpdater();
        updater.Search();
        EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: RecoverInstall"));
        EXPECT_EQ(Read(outside), "keep me");
        EXPECT_EQ(Read(ProgramFile("KUV-Plus.exe")), "program");
        // A refused journal is kept, so the next run still finds it.
        EXPECT_TRUE(FileExists(Folders().staging + "install.journal"));
    }
}

TEST(WizardFolders, OnlyAFinalUpdateComponentIsDropped) {
    TTempDir documents;
    // Only a last component exactly "Update", with or without a trailing slash, is dropped.
    // "Update" earlier in the path, "UpdateTools" and "Updates" all stay. Every result ends in
    // "/".
    const struct {
        std::string running, program;
    } cases[] = {
        {"/opt/KUV-Plus/Update", "/opt/KUV-Plus/"},
        {"/opt/KUV-Plus/Update/", "/opt/KUV-Plus/"},
        {"/opt/UpdateTools/KUV-Plus/Update", "/opt/UpdateTools/KUV-Plus/"},
        {"/opt/UpdateTools/KUV-Plus", "/opt/UpdateTools/KUV-Plus/"},
        {"/opt/Update/KUV-Plus", "/opt/Update/KUV-Plus/"},
        {"/opt/KUV-Plus/Updates", "/opt/KUV-Plus/Updates/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::WizardFolders(c.running, documents.Path()).program, c.program) << c.running;
}

TEST_F(UpdaterTest, RelativeFoldersAreMadeAbsoluteSoACrashIsRecoveredFromAnywhere) {
    InstallOldVersion();
    ServeNewVersion();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child works from the parent folder with relative names, while the later recovery runs
    // from elsewhere. Recovery works only if the journal holds absolute paths.
    if (child == 0) {
        // From the folder above, with relative names; the crash leaves a
        // new program beside the old library.
        fs::current_path(fs::path(program.Path()).parent_path());
        const std::string relProgram = fs::relative(program.Path()).string();
        const std::string relDocuments = fs::relative(documents.Path()).string();
        TCrashingFileSystem crashing;
        crashing.crashAtRename = 4;
        TRecordingObserver quiet;
        TUpdater updater(update::FoldersOf(relProgram, relDocuments), Settings(), update::kEnglishBlock, quiet,
                         crashing);
        if (updater.Search() == TSearchResult::Found) updater.Install();
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The crash came mid-swap: the new program is already in place.
    ASSERT_EQ(Read(ProgramFile("KUV-Plus.exe")), program2);

    TUpdater next = MakeUpdater();
    next.Search();
    EXPECT_EQ(next.Log().Lines().front(), "RecoverInstall");
    ExpectOldVersion();
    ExpectNoLeftovers();
}

TEST_F(UpdaterTest, ACatalogueBeyondItsBoundsFailsTheSearch) {
    std::string huge;
    while (huge.size() <= update::kMaxCatalogueBytes) huge += CatalogueLine("update/a.dll", kNew, 5) + "\r\n";
    server.Serve(kCataloguePath, huge);
    update::TUpdateSettings patient = Settings();
    // A 10 s stall timeout keeps a slow transfer of the large body from failing for a reason other
    // than its size.
    patient.stallTimeoutMs = 10000;
    TUpdater updater(Folders(), patient, update::kEnglishBlock, observer);
    EXPECT_EQ(updater.Search(), TSearchResult::Failed);
    EXPECT_TRUE(Contains(updater.Log().Lines(), "--->>> ERROR: TooLarge"));
    EXPECT_FALSE(FileExists(Folders().staging + "list.txt"));

    std::vector<std::string> many;
    // kMaxCatalogueEntries + 1 distinct, well-formed entries, so only their count is over the
    // limit.
    for (size_t i = 0; i <= update::kMaxCatalogueEntries; ++i)
        many.push_back(CatalogueLine("update/f" + std::to_string(i) + ".dll", kNew, 5));
    ServeCatalogue(many);
    TUpdater next(Folders(), patient, update::kEnglishBlock, observer);
    EXPECT_EQ(next.Search(), TSearchResult::Failed);
    EXPECT_NE(next.Refusal().find("more than 50000 entries"), std::string::npos) << next.Refusal();
}

}  // namespace
}  // namespace kuv::test
