// The file operations the installation relies on, behind the platform:
// exact last-write times, renames that replace and are on disk when they
// return, copies forced to disk, permissions, the hidden attribute. Paths
// are UTF-8. Tests wrap PlatformFileSystem() to make one call fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kuv::update {

// Seconds since 1970-01-01 00:00 UTC.
using TFileTime = int64_t;

// A date and time on the machine's clock (its time zone).
struct TLocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// None when the date is not a valid calendar date and time.
std::optional<TFileTime> LocalToFileTime(const TLocalDateTime& local);
TLocalDateTime FileTimeToLocal(TFileTime time);

class TFileSystem {
public:
    virtual ~TFileSystem() = default;

    // Whole seconds; none when the file does not exist.
    virtual std::optional<TFileTime> LastWriteTime(const std::string& path) = 0;
    virtual bool SetLastWriteTime(const std::string& path, TFileTime time) = 0;
    virtual std::optional<uint64_t> FileSize(const std::string& path) = 0;
    // Renames a file, replacing a file of the new name; the change has
    // reached the disk when it returns true.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // Copies a file to `to` (replacing it) and forces the copy to disk.
    virtual bool CopyFlushed(const std::string& from, const std::string& to) = 0;
    // Writes `content` as the whole file `path` and forces it to disk.
    virtual bool WriteFlushed(const std::string& path, std::string_view content) = 0;
    // Gives `to` the permissions (access rights and attributes) of `from`.
    virtual bool CopyPermissions(const std::string& from, const std::string& to) = 0;
    // Removes a file or an empty folder; true when nothing of that name is
    // left.
    virtual bool Remove(const std::string& path) = 0;
    // The hidden attribute (Windows); nothing to do elsewhere.
    virtual bool SetHidden(const std::string& path) = 0;
};

TFileSystem& PlatformFileSystem();

// A file written from its start, as a download arrives. The platform's
// own calls, so that a write that fails because the disk is full (or the
// file is larger than the file system or the process may write) can be told
// from other failures.
class TOutputFile {
public:
    enum class TWritten { Ok, Full, Failed };
    virtual ~TOutputFile() = default;
    virtual TWritten Write(const char* data, size_t size) = 0;
    // Closes the file; what a write left pending counts as written here.
    virtual TWritten Close() = 0;
};
// Creates (or empties) the file `path`; none when it cannot be made.
std::unique_ptr<TOutputFile> CreateOutputFile(const std::string& path);

// Which files the file system of a folder can hold, asked of the system
// once (a catalogue names thousands of files below the same few folders).
// POSIX: no component longer than the file system's name limit, no whole
// path longer than its path limit. Windows: WindowsNameRefusal of every
// component, no whole path of more than 259 characters.
class TNameCheck {
public:
    // `folder` with its trailing separator.
    explicit TNameCheck(std::string folder);
    // Why the file `relative` below the folder ("/" or "\" separated) cannot
    // be held, in words; "" when it can.
    std::string Refusal(std::string_view relative) const;

private:
    std::string folder_;
    size_t nameLimit_ = 255;   // bytes of one component
    size_t pathLimit_ = 4096;  // bytes of a whole path, its terminating zero counted
};

// Why Windows cannot hold a file or folder named `component`, in words; ""
// when it can: a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension), one of the characters < > : " / \ | ? * or a
// control character, a dot or blank at the end, more than 255 characters.
std::string WindowsNameRefusal(std::string_view component);

}  // namespace kuv::update
