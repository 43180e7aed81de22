// kuv-tool update: the updater's search and installation without the
// window, for a workshop's scripts. The same steps as the wizard's, the same
// settings file ("KUV-Update.ini" in the program folder) and the same log
// ("KUV-Update.http" there).
//
//   kuv-tool update check     one line per newer file on standard output:
//                             server path, date, size, destination (tabs)
//   kuv-tool update install   downloads and installs them, all or none
//   kuv-tool update keygen KEY.pem
//                             makes the distributor's private key (a new file) and prints
//                             the line for KUV-Update.ini: PublicKey=<base64>
//   kuv-tool update publish FOLDER --key KEY.pem [--serial N]
//                             the distributor's side: FOLDER is served as download/kuv-plus/;
//                             writes list.aspx, list.sums and list.sums.sig into it
//
//   --server URL              instead of the settings file's Server
//   --program-folder DIR      the installation to update (default: kuv-tool's folder)
//   --documents-folder DIR    the user's data folder (default: documents + "KUV-Plus")
//
// Catalogue lines the search refuses (malformed, leaving their folder, a
// name the file system cannot hold) are named on standard error, "not
// listed: PATH (catalogue line N): REASON"; the other files are listed and
// installed as usual.
//
// Exit codes: 0 done (or nothing to do), 1 the search failed (or the key or
// publication could not be made), 2 usage (also an installation of the
// system's package manager: PackageManager in the settings), 3 the
// installation failed (nothing installed).
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/ConsoleUi.h"

#include "KuvUpdate/Engine/Publication.h"
#include "KuvUpdate/Engine/Signature.h"
#include "KuvUpdate/Engine/UpdateStrings.h"
#include "KuvUpdate/Engine/Updater.h"
#include "common/FileUtil.h"
#include "common/platform/Folders.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace kuv::tool {

namespace {

constexpr int kExitSearchFailed = 1;
constexpr int kExitInstallFailed = 3;

struct TUpdateOptions {
    std::string server, programFolder, documentsFolder;
};

// The steps on standard error: each new step once, a bar per file.
class TConsoleObserver final : public update::TUpdateObserver {
public:
    ~TConsoleObserver() { EndBar(); }

    void SetLabel(update::TLabel label, const std::string& text) override {
        switch (label) {
            case update::TLabel::SearchStep:
            case update::TLabel::Phase:
                if (text.empty() || text == lastStep_) return;
                EndBar();
                lastStep_ = text;
                std::fprintf(stderr, "%s\n", text.c_str());
                return;
            case update::TLabel::CurrentFile:
                EndBar();
                bar_ = std::make_unique<TConsoleBar>(text);
                bar_->SetMax(100);
                return;
            default: return;
        }
    }
    void SetBar(update::TBar bar, int percent) override {
        if (bar == update::TBar::CurrentFile && bar_) bar_->SetPosition(percent);
    }
    void SetOverallProgress(uint64_t, uint64_t) override {}
    void ShowDownloadDetails(bool) override { EndBar(); }
    void Repaint() override {}
    void ProcessEvents() override {}
    void CatalogueUnavailable(const std::string& message) override {
        EndBar();
        std::fprintf(stderr, "%s\n", message.c_str());
    }

private:
    void EndBar() {
        if (bar_) bar_->Finish();
        bar_.reset();
    }
    std::unique_ptr<TConsoleBar> bar_;
    std::string lastStep_;
};

std::string DateText(update::TFileTime time) {
    const update::TLocalDateTime d = update::FileTimeToLocal(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
    return text;
}

std::string SlashPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

int RunUpdate(const TUpdateOptions& options, bool install) {
    const std::string program = options.programFolder.empty() ? platform::ProgramFolder() : options.programFolder;
    if (!DirectoryExists(program)) {
        std::fprintf(stderr, "kuv-tool update: no folder %s\n", program.c_str());
        return kExitUsage;
    }
    // An installation of the system's package manager is its to update: the
    // search would already write its log into the system's folder.
    const std::string packageManager = update::ReadUpdateSettings(program).packageManager;
    if (!packageManager.empty()) {
        std::fprintf(stderr, "kuv-tool update: %s\n", update::PackagedText(packageManager).c_str());
        return kExitUsage;
    }
    const std::string documents = options.documentsFolder.empty()
                                      ? update::UserDataFolder(program, platform::DocumentsFolder())
                                      : options.documentsFolder;
    const update::TUpdateFolders folders = update::FoldersOf(program, documents);
    if (!DirectoryExists(folders.documents)) {
        std::fprintf(stderr, "kuv-tool update: no folder %s\n", folders.documents.c_str());
        return kExitUsage;
    }
    update::TUpdateSettings settings = update::ReadUpdateSettings(folders.program);
    if (!options.server.empty()) settings.server = options.server;
    std::string why;
    if (!update::ParseServerAddress(settings.server, &why)) {
        std::fprintf(stderr, "kuv-tool update: server address %s refused: %s\n", settings.server.c_str(), why.c_str());
        return kExitUsage;
    }

    TConsoleObserver observer;
    update::TUpdater updater(folders, settings, update::kEnglishBlock, observer);
    const update::TSearchResult found = updater.Search();
    for (const update::TRefusedLine& refused : updater.RefusedLines())
        std::fprintf(stderr, "not listed: %s (catalogue line %llu): %s\n", SlashPath(refused.path).c_str(),
                     static_cast<unsigned long long>(refused.line), refused.reason.c_str());
    int code = 0;
    if (found == update::TSearchResult::Failed) {
        std::fprintf(stderr, "the search failed; see %s%s\n", folders.program.c_str(), update::kLogFileName);
        code = kExitSearchFailed;
    } else if (!install) {
        for (const update::TUpdateEntry& e : updater.ToInstall().Entries())
            std::printf("%s\t%s\t%llu\t%s\n", SlashPath(e.serverPath).c_str(), DateText(e.time).c_str(),
                        static_cast<unsigned long long>(e.size), e.place.destination.c_str());
    } else if (found == update::TSearchResult::NothingNew) {
        std::fprintf(stderr, "nothing to install\n");
    } else if (updater.Install()) {
        std::fprintf(stderr, "installed\n");
    } else {
        for (const update::TUpdateEntry& e : updater.Failed())
            std::fprintf(stderr, "not installed: %s\n", SlashPath(e.serverPath).c_str());
        std::fprintf(stderr, "nothing was installed; see %s%s\n", folders.program.c_str(), update::kLogFileName);
        code = kExitInstallFailed;
    }
    if (!updater.Log().SaveToFile(folders.program + update::kLogFileName))
        std::fprintf(stderr, "cannot write the log %s%s\n", folders.program.c_str(), update::kLogFileName);
    return code;
}

int RunKeygen(const std::string& keyFile) {
    if (FileExists(keyFile)) {
        std::fprintf(stderr, "kuv-tool update keygen: %s exists; a key is never overwritten\n", keyFile.c_str());
        return kExitSearchFailed;
    }
    const auto pem = update::NewPrivateKeyPem();
    const auto publicKey = pem ? update::PublicKeyOfPem(*pem) : std::nullopt;
    if (!publicKey) {
        std::fprintf(stderr, "kuv-tool update keygen: this build cannot make keys\n");
        return kExitSearchFailed;
    }
    if (!WriteWholeFileAtomic(keyFile, *pem)) {
        std::fprintf(stderr, "kuv-tool update keygen: cannot write %s\n", keyFile.c_str());
        return kExitSearchFailed;
    }
    std::error_code ignored;  // the private key is for its owner only
    std::filesystem::permissions(PathFromUtf8(keyFile),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    std::printf("PublicKey=%s\n", update::EncodeBase64(*publicKey).c_str());
    return 0;
}

int RunPublish(const std::string& folder, const std::string& keyFile, std::optional<uint64_t> serial) {
    std::string pem;
    if (!DirectoryExists(folder)) {
        std::fprintf(stderr, "kuv-tool update publish: no folder %s\n", folder.c_str());
        return kExitUsage;
    }
    if (!ReadWholeFile(keyFile, pem)) {
        std::fprintf(stderr, "kuv-tool update publish: cannot read the key %s\n", keyFile.c_str());
        return kExitUsage;
    }
    std::string why;
    const auto published = update::Publish(folder, pem, serial, &why);
    if (!published) {
        std::fprintf(stderr, "kuv-tool update publish: %s\n", why.c_str());
        return kExitSearchFailed;
    }
    std::fprintf(stderr, "publication %llu: %llu files, list.aspx, list.sums and list.sums.sig written\n",
                 static_cast<unsigned long long>(published->serial),
                 static_cast<unsigned long long>(published->files));
    return 0;
}

void AddUpdateOptions(CLI::App& command, TUpdateOptions& options) {
    command.add_option("--server", options.server, "the distributor's server, http[s]://host[:port][/base]")
        ->type_name("URL");
    command.add_option("--program-folder", options.programFolder, "the installation to update")->type_name("DIR");
    command.add_option("--documents-folder", options.documentsFolder, "the user's data folder")->type_name("DIR");
}

const TCommandRegistration kUpdate("update", "search the distributor's server for newer files and install them",
                                   [](CLI::App& update) {
                                       update.require_subcommand(1);
                                       auto options = std::make_shared<TUpdateOptions>();
                                       CLI::App& check =
                                           *update.add_subcommand("check", "list the files newer than the installed ones");
                                       AddUpdateOptions(check, *options);
                                       RunsAs(check, [options] { return RunUpdate(*options, false); });
                                       CLI::App& install = *update.add_subcommand(
                                           "install", "download the newer files and install all of them or none");
                                       AddUpdateOptions(install, *options);
                                       RunsAs(install, [options] { return RunUpdate(*options, true); });

                                       auto keyFile = std::make_shared<std::string>();
                                       CLI::App& keygen = *update.add_subcommand(
                                           "keygen", "make the distributor's signing key and print its PublicKey line");
                                       keygen.add_option("KEY", *keyFile, "the private key file to make (PEM)")->required();
                                       RunsAs(keygen, [keyFile] { return RunKeygen(*keyFile); });

                                       auto folder = std::make_shared<std::string>();
                                       auto serial = std::make_shared<uint64_t>(0);
                                       CLI::App& publish = *update.add_subcommand(
                                           "publish", "write the signed catalogue of a folder served as download/kuv-plus/");
                                       publish.add_option("FOLDER", *folder, "the folder served as download/kuv-plus/")
                                           ->required();
                                       publish.add_option("--key", *keyFile, "the distributor's private key (PEM)")
                                           ->required()
                                           ->type_name("KEY.pem");
                                       CLI::Option* serialOption = publish.add_option("--serial", *serial,
                                                          "the publication's serial (default: one more than the last)")
                                           ->type_name("N");
                                       RunsAs(publish, [folder, keyFile, serial, serialOption] {
                                           return RunPublish(*folder, *keyFile,
                                                             serialOption->count() ? std::optional(*serial)
                                                                                   : std::nullopt);
                                       });
                                   });

}  // namespace

}  // namespace kuv::tool
