/*
 * Implements the file operations with the wide-character Windows API, converting every UTF-8 path
 * with Utf8ToWide. Times pass between FILETIME ticks and whole seconds since 1970. Replacing and
 * deleting clear the read-only attribute first. Durability comes from MOVEFILE_WRITE_THROUGH and
 * FlushFileBuffers, and download files map disk-full errors to Full. The name check asks the
 * system nothing: it applies WindowsNameRefusal to each component and counts the whole path in
 * UTF-16 units against MAX_PATH.
 */
#include "KuvUpdate/Engine/FileSystem.h"

#include "common/platform/Win32Text.h"

#include <ctime>
#include <utility>
#include <vector>
#include <windows.h>

namespace kuv::update {

namespace {

using platform::Utf8ToWide;

constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;  // 100 ns units since 1601
// Ten million 100 ns ticks make one second.
constexpr int64_t kTicksPerSecond = 10000000LL;

TFileTime FromFileTime(const FILETIME& ft) {
    const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Integer division drops the fraction of a second: kFileTimeOf1970 plus 15,000,000 ticks gives
    // 1. For times before 1970 it rounds toward 1970.
    return (ticks - kFileTimeOf1970) / kTicksPerSecond;
}

FILETIME ToFileTime(TFileTime time) {
    // Example: time 1 gives 116444736010000000 ticks, which are split into their low and high
    // 32-bit halves below.
    const uint64_t ticks = uint64_t(time * kTicksPerSecond + kFileTimeOf1970);
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    return ft;
}

// A read-only file can be neither replaced nor deleted until the attribute
// is gone.
void ClearReadOnly(const std::wstring& path) {
    // When the attributes cannot be read, the path is left untouched. A failure of
    // SetFileAttributesW is not reported.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

class TWin32FileSystem final : public TFileSystem {
public:
    std::optional<TFileTime> LastWriteTime(const std::string& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        // GetFileAttributesExW also answers for folders, so a folder yields its time here as well.
        if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
        return FromFileTime(data.ftLastWriteTime);
    }

    bool SetLastWriteTime(const std::string& path, TFileTime time) override {
        // FILE_WRITE_ATTRIBUTES is enough for SetFileTime. The read and write sharing lets the
        // time be set while others hold the file open.
        const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const FILETIME ft = ToFileTime(time);
        // Null creation and access times leave those two unchanged.
        const bool ok = SetFileTime(file, nullptr, nullptr, &ft) != 0;
        CloseHandle(file);
        return ok;
    }

    std::optional<uint64_t> FileSize(const std::string& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }

    bool Rename(const std::string& from, const std::string& to) override {
        const std::wstring target = Utf8ToWide(to);
        // MOVEFILE_WRITE_THROUGH makes MoveFileExW return only once the move has reached the disk,
        // matching the folder sync on POSIX.
        ClearReadOnly(target);
        return MoveFileExW(Utf8ToWide(from).c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool CopyFlushed(const std::string& from, const std::string& to) override {
        const std::wstring target = Utf8ToWide(to);
        ClearReadOnly(target);
        // FALSE lets CopyFileW overwrite an existing target.
        if (!CopyFileW(Utf8ToWide(from).c_str(), target.c_str(), FALSE)) return false;
        // The copy is reopened only to flush it. With share mode 0 this open fails while another
        // process holds the file, and false is returned even though the copy exists.
        const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = FlushFileBuffers(file) != 0;
        CloseHandle(file);
        return ok;
    }

    bool WriteFlushed(const std::string& path, std::string_view content) override {
        const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool ok = true;
        size_t done = 0;
        while (ok && done < content.size()) {
            DWORD written = 0;
            // Writes go in parts of at most 1 MiB so each length fits WriteFile's DWORD. A short
            // write ends the loop with ok false.
            const DWORD part = DWORD(std::min<size_t>(content.size() - done, 1u << 20));
            ok = WriteFile(file, content.data() + done, part, &written, nullptr) && written == part;
            done += written;
        }
        // FlushFileBuffers comes first in the expression so it runs even when a write failed.
        ok = FlushFileBuffers(file) && ok;
        CloseHandle(file);
        return ok;
    }

    bool CopyPermissions(const std::string& from, const std::string& to) override {
        // Only these four attributes carry over, not access rights. When none of them is set, the
        // target gets FILE_ATTRIBUTE_NORMAL.
        constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE;
        const DWORD attributes = GetFileAttributesW(Utf8ToWide(from).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        const DWORD kept = attributes & kKept;
        return SetFileAttributesW(Utf8ToWide(to).c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
    }

    bool Remove(const std::string& path) override {
        const std::wstring name = Utf8ToWide(path);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        // Attributes that cannot be read count as nothing of that name left, so true is returned.
        if (attributes == INVALID_FILE_ATTRIBUTES) return true;
        ClearReadOnly(name);
        // RemoveDirectoryW succeeds only on an empty folder.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(name.c_str()) != 0;
        return DeleteFileW(name.c_str()) != 0;
    }

    bool SetHidden(const std::string& path) override {
        const std::wstring name = Utf8ToWide(path);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        // HIDDEN is ORed into the current attributes, so the others are kept.
        return attributes != INVALID_FILE_ATTRIBUTES &&
               SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
    }
};

}  // namespace

TLocalDateTime FileTimeToLocal(TFileTime time) {
    const time_t t = time_t(time);
    std::tm tm{};
    // Microsoft's localtime_s takes the result first and the time second.
    localtime_s(&tm, &t);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

class TWin32OutputFile final : public TOutputFile {
public:
    // Takes ownership of the handle. The destructor closes it unless Close already did.
    explicit TWin32OutputFile(HANDLE file) : file_(file) {}
    ~TWin32OutputFile() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    TWin32OutputFile(const TWin32OutputFile&) = delete;
    TWin32OutputFile& operator=(const TWin32OutputFile&) = delete;

    TWritten Write(const char* data, size_t size) override {
        while (size > 0) {
            // Parts of at most 1 GiB keep each length within a DWORD. `written` moves the pointer
            // on, so a partial write continues where it stopped.
            const DWORD part = DWORD(size < (1u << 30) ? size : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_, data, part, &written, nullptr)) return Why(GetLastError());
            // A call that reports success but writes nothing counts as Failed, so the loop cannot
            // spin.
            if (written == 0) return TWritten::Failed;
            data += written;
            size -= written;
        }
        return TWritten::Ok;
    }
    TWritten Close() override {
        const HANDLE file = file_;
        // file_ is cleared before CloseHandle so the destructor never closes the handle again.
        file_ = INVALID_HANDLE_VALUE;
        return CloseHandle(file) ? TWritten::Ok : Why(GetLastError());
    }

private:
    static TWritten Why(DWORD error) {
        // ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL both mean no room is left. Every other error
        // is Failed.
        return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? TWritten::Full : TWritten::Failed;
    }
    HANDLE file_;
};

}  // namespace

std::unique_ptr<TOutputFile> CreateOutputFile(const std::string& path) {
    // FILE_SHARE_READ lets others read the file while it is written, and CREATE_ALWAYS empties an
    // existing file.
    const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<TWin32OutputFile>(file);
}

// Nothing is asked of the system, because the Windows limits are fixed.
TNameCheck::TNameCheck(std::string folder) : folder_(std::move(folder)) {}

std::string TNameCheck::Refusal(std::string_view relative) const {
    size_t start = 0;
    // Every component between separators is checked. An empty component from a doubled or trailing
    // separator passes WindowsNameRefusal.
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string why = WindowsNameRefusal(relative.substr(start, end - start));
        if (!why.empty()) return why;
        start = end + 1;
    }
    // Paths are handed to the system as they are, without the long-path
    // prefix: MAX_PATH holds 259 characters and the terminating zero.
    const bool separated = !folder_.empty() && (folder_.back() == '\\' || folder_.back() == '/');
    // A backslash goes between folder and relative only when the folder lacks a trailing
    // separator.
    const std::string whole = folder_ + (separated ? "" : "\\") + std::string(relative);
    // The length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts twice. MAX_PATH - 1 is the 259 characters allowed.
    if (Utf8ToWide(whole).size() > MAX_PATH - 1) return "path longer than 259 characters";
    return {};
}

TFileSystem& PlatformFileSystem() {
    // A function-local static is built on the first call, and every caller gets the same object.
    static TWin32FileSystem fileSystem;
    return fileSystem;
}

}  // namespace kuv::update
