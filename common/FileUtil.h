// Whole-file reads and writes. Paths are UTF-8 text on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kuv {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// False when the file cannot be opened or read, or the memory for it cannot
// be had; `content` is then empty.
bool ReadWholeFile(const std::string& path, std::string& content);
// The same, and false for a file larger than `maxBytes`, of which nothing
// is read.
bool ReadWholeFile(const std::string& path, std::string& content, uint64_t maxBytes);
// The size of a file; none when it cannot be asked.
std::optional<uint64_t> FileSize(const std::string& path);

// Writes `content` to a temporary file in the target's folder and renames it
// over the target only when everything was written: a failed write leaves an
// existing file whole and no partial file behind.
bool WriteWholeFileAtomic(const std::string& path, std::string_view content);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// Joins folder and name with the platform separator.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace kuv
