// What the search and the installation show while they run. The wizard
// shows it on its pages, kuv-tool on standard error, tests record it. The
// steps call Repaint where the window has to show the new state at once,
// and ProcessEvents where a person's input (Cancel) may be handled.
#pragma once

#include <cstdint>
#include <string>

namespace kuv::update {

enum class TLabel {
    SearchStep,   // what the search is doing (page 2, Label2_1)
    SearchPath,   // the catalogue entry being compared, or the kB of the catalogue received (page 2, Label2_2)
    Phase,        // downloading and installing, or unpacking (page 6, Label6_0)
    CurrentFile,  // the file being downloaded (page 6, Label6_1)
    Amounts,      // "n kb/m kb..." of all files (page 6, Label6_3)
};

enum class TBar {
    CurrentFile,  // percent of the file being downloaded (ProgressBar6_0)
    AllFiles,     // percent of all files of the installation (ProgressBar6_1)
};

class TUpdateObserver {
public:
    virtual void SetLabel(TLabel label, const std::string& text) = 0;
    virtual void SetBar(TBar bar, int percent) = 0;
    // Bytes of the installation received so far out of all (the task bar).
    virtual void SetOverallProgress(uint64_t done, uint64_t total) = 0;
    // The current file's line, the amounts and both bars: shown while files
    // download, hidden afterwards.
    virtual void ShowDownloadDetails(bool visible) = 0;
    virtual void Repaint() = 0;
    virtual void ProcessEvents() = 0;
    // The catalogue could not be had: `message` is the text to show.
    virtual void CatalogueUnavailable(const std::string& message) = 0;

protected:
    ~TUpdateObserver() = default;
};

}  // namespace kuv::update
