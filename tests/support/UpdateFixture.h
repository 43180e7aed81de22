// The surroundings of an updater run in tests: a program folder and a
// documents folder (temporary), a real HTTP server serving a publication
// (the catalogue, the files, the list of sums signed with a key the test
// process made), short time-outs, and an observer that records what the
// steps show.
#pragma once

#include "HttpServer.h"
#include "KuvUpdate/Engine/Updater.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kuv::test {

class TRecordingObserver final : public update::TUpdateObserver {
public:
    std::map<update::TLabel, std::string> labels;              // last text of each
    std::vector<std::pair<update::TLabel, std::string>> shown;  // every text, in order
    std::map<update::TBar, std::vector<int>> bars;
    std::vector<std::pair<uint64_t, uint64_t>> overall;
    std::vector<std::string> catalogueMessages;
    int repaints = 0;
    int eventCalls = 0;
    std::function<void()> onEvents;  // runs at every ProcessEvents

    void SetLabel(update::TLabel label, const std::string& text) override {
        labels[label] = text;
        shown.emplace_back(label, text);
    }
    void SetBar(update::TBar bar, int percent) override { bars[bar].push_back(percent); }
    void SetOverallProgress(uint64_t done, uint64_t total) override { overall.emplace_back(done, total); }
    void ShowDownloadDetails(bool) override {}
    void Repaint() override { ++repaints; }
    void ProcessEvents() override {
        ++eventCalls;
        if (onEvents) onEvents();
    }
    void CatalogueUnavailable(const std::string& message) override { catalogueMessages.push_back(message); }
};

// The dates of the installed files and of the newer ones the tests serve.
inline const update::TLocalDateTime kOld{2023, 6, 1, 9, 0, 0};
inline const update::TLocalDateTime kNew{2024, 3, 1, 12, 0, 0};

// Whether a line of the updater's log holds `text`.
bool LogHas(update::TUpdater& updater, const std::string& text);

// "dd/mm/yyyy hh:mm:ss" of a local date.
std::string CatalogueDate(const update::TLocalDateTime& date);
// A catalogue line: path,date,size.
std::string CatalogueLine(const std::string& path, const update::TLocalDateTime& date, uint64_t size);
// The file time of a local date.
update::TFileTime TimeOf(const update::TLocalDateTime& date);
// Bytes that pack well, different for every seed.
std::string Payload(size_t size, int seed);

inline constexpr const char* kCataloguePath = "/download/kuv-plus/list.aspx";
inline constexpr const char* kSumsPath = "/download/kuv-plus/list.sums";
inline constexpr const char* kSignaturePath = "/download/kuv-plus/list.sums.sig";

// An Ed25519 key made with the openssl program in a folder of its own.
struct TTestKey {
    std::string pemFile;    // the private key
    std::string pem;
    std::string publicKey;  // base64 of the raw public key, as PublicKey= holds it
};
// A new key (each call makes one).
TTestKey MakeTestKey();
// The key the fixture signs with, made once per test process.
const TTestKey& FixtureKey();

// The list of sums for catalogue lines and the files they name: the path is
// the text before the first comma, the size the number after the last;
// `files` gives each path's content ("" when it has none).
std::string SumsFor(const std::vector<std::string>& lines, const std::map<std::string, std::string>& files,
                    uint64_t serial);
// list.sums.sig for `sums`.
std::string SignatureFor(const TTestKey& key, const std::string& sums);

class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture();

    update::TUpdateFolders Folders() const;
    update::TUpdateSettings Settings() const;

    // Serves `lines` as the catalogue (CR LF lines, Windows-1252) with its
    // list of sums (serial `serial`, the files as served now) signed by the
    // fixture's key.
    void ServeCatalogue(const std::vector<std::string>& lines);
    // Serves a file below download/kuv-plus/ ("update/KUV-Plus.ex_").
    void ServeFile(const std::string& serverPath, const std::string& content);

    uint64_t serial = 1;
    // The file `name` of the program folder / documents folder.
    std::string ProgramFile(const std::string& name) const { return program.File(name); }
    std::string DocumentsFile(const std::string& name) const { return documents.File(name); }
    std::string Read(const std::string& path) const;

    std::map<std::string, std::string> served_;  // below download/kuv-plus/, "/" separated
    TTempDir program, documents;
    THttpServer server;
    TRecordingObserver observer;
};

}  // namespace kuv::test
