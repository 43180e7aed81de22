// The surroundings of an updater run in tests: a program folder and a
// documents folder (temporary), a real HTTP server serving the catalogue
// and the files, short time-outs, and an observer that records what the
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

// "dd/mm/yyyy hh:mm:ss" of a local date.
std::string CatalogueDate(const update::TLocalDateTime& date);
// A catalogue line: path,date,size.
std::string CatalogueLine(const std::string& path, const update::TLocalDateTime& date, uint64_t size);
// The file time of a local date.
update::TFileTime TimeOf(const update::TLocalDateTime& date);
// Bytes that pack well, different for every seed.
std::string Payload(size_t size, int seed);

inline constexpr const char* kCataloguePath = "/download/kuv-plus/list.aspx";

class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture();

    update::TUpdateFolders Folders() const;
    update::TUpdateSettings Settings() const;

    // Serves `lines` as the catalogue (CR LF lines, Windows-1252).
    void ServeCatalogue(const std::vector<std::string>& lines);
    // Serves a file below download/kuv-plus/ ("update/KUV-Plus.ex_").
    void ServeFile(const std::string& serverPath, const std::string& content);
    // The file `name` of the program folder / documents folder.
    std::string ProgramFile(const std::string& name) const { return program.File(name); }
    std::string DocumentsFile(const std::string& name) const { return documents.File(name); }
    std::string Read(const std::string& path) const;

    TTempDir program, documents;
    THttpServer server;
    TRecordingObserver observer;
};

}  // namespace kuv::test
