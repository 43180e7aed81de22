// The update log: every step of a search or an installation, one line each,
// kept in memory while the updater runs and written as "KUV-Update.http" in
// the program folder when it ends. Failures read "--->>> ERROR: " + what
// failed; the lines the steps write are listed where they are written
// (Downloader.h, Updater.h).
#pragma once

#include <string>
#include <vector>

namespace kuv::update {

inline constexpr const char* kLogFileName = "KUV-Update.http";

class TUpdateLog {
public:
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    // "--->>> ERROR: " + what
    void Error(const std::string& what) { Add("--->>> ERROR: " + what); }
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

    // Writes every line in the single-byte code page (Windows-1252), each
    // ended by CR LF, replacing the file; a failed write leaves an earlier
    // log whole. An empty log gives an empty file.
    bool SaveToFile(const std::string& path) const;

private:
    std::vector<std::string> lines_;
};

}  // namespace kuv::update
