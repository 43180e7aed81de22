/*
 * Wraps std::filesystem and the file streams for programs that keep paths as UTF-8 strings: each
 * function turns its path with PathFromUtf8 before touching the disk. Whole-file reads check the
 * size before loading, the atomic write goes through a temporary file and a rename, and failures
 * come back as false or none.
 */
#include "common/FileUtil.h"

#include <fstream>
#include <new>
#include <random>
#include <system_error>

namespace kuv {

namespace fs = std::filesystem;

// Going through char8_t makes std::filesystem read the bytes as UTF-8 on every platform, not in a
// narrow code page.
fs::path PathFromUtf8(std::string_view utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    return ReadWholeFile(path, content, UINT64_MAX);
}

bool ReadWholeFile(const std::string& path, std::string& content, uint64_t maxBytes) {
    content.clear();
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) return false;
    // The size is taken by seeking to the end; tellg gives -1 when that fails, which the check
    // below rejects.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file larger than a string can hold (possible in a 32-bit build) is not read.
    if (size < 0 || static_cast<unsigned long long>(size) > content.max_size() ||
        static_cast<uint64_t>(size) > maxBytes)
        return false;
    in.seekg(0, std::ios::beg);
    try {
        content.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (size > 0 && !in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
        content.clear();
        return false;
    }
    return true;
}

std::optional<uint64_t> FileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(PathFromUtf8(path), error);
    if (error) return std::nullopt;
    return uint64_t(size);
}

bool WriteWholeFileAtomic(const std::string& path, std::string_view content) {
    const fs::path target = PathFromUtf8(path);
    std::random_device rd;
    fs::path temp = target;
    // The temporary file sits beside the target, for example config.ini.tmp123456, so the rename
    // stays within one folder.
    temp += ".tmp" + std::to_string(rd() % 1000000);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(PathFromUtf8(path), ec);
}

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(PathFromUtf8(path), ec);
}

// Creation errors are ignored; the answer comes from DirectoryExists, so an already existing
// folder also gives true.
bool ForceDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(PathFromUtf8(path), ec);
    return DirectoryExists(path);
}

// An empty folder returns the name unchanged; an absolute name replaces the folder, as
// std::filesystem's operator/ does.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(name));
}

}  // namespace kuv
