/*
 * Implements the file operations on POSIX with raw descriptors. Writes loop until every byte is
 * out and retry on EINTR, and each operation that promises durability fsyncs the file and then its
 * folder. PlatformFileSystem hands out one static instance. Download files map ENOSPC, EDQUOT and
 * EFBIG to Full. The name check asks pathconf once, at construction, on the nearest folder that
 * exists, and then measures each component and the whole path against those limits.
 */
#include "KuvUpdate/Engine/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kuv::update {

namespace {

// True only when all `size` bytes went out. A write that returns zero counts as a failure, so the
// loop cannot spin forever.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A rename or a new file is only durable once its folder is synced too.
bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The folder is everything before the last slash: "a/b" gives "a", "/b" gives "/", and a bare
    // "b" gives the current folder ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

class TPosixFileSystem final : public TFileSystem {
public:
    std::optional<TFileTime> LastWriteTime(const std::string& path) override {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return std::nullopt;
        // Nanoseconds are dropped, leaving the whole seconds the interface promises.
        return TFileTime(st.st_mtim.tv_sec);
    }

    bool SetLastWriteTime(const std::string& path, TFileTime time) override {
        // The first entry is the access time, set to now. The second is the modification time, set
        // to `time` with zero nanoseconds.
        const timespec times[2] = {{0, UTIME_NOW}, {time_t(time), 0}};
        return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }

    std::optional<uint64_t> FileSize(const std::string& path) override {
        struct stat st {};
        // A folder or other non-regular file gives no size, the same as a missing file.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return uint64_t(st.st_size);
    }

    bool Rename(const std::string& from, const std::string& to) override {
        // The target's folder is synced because the rename changes that folder's entries. A failed
        // sync returns false even though the rename has already happened.
        return std::rename(from.c_str(), to.c_str()) == 0 && SyncFolderOf(to);
    }

    bool CopyFlushed(const std::string& from, const std::string& to) override {
        const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        // Mode 0666 is reduced by the process umask. CopyPermissions can set the exact bits
        // afterwards.
        const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0) {
            close(in);
            return false;
        }
        bool ok = true;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A read error marks the failure, and the n <= 0 test below then leaves the loop. A
            // read of 0 bytes is the end of the file.
            if (n < 0) ok = false;
            if (n <= 0) break;
            if (!WriteAll(out, buffer, size_t(n))) {
                ok = false;
                break;
            }
        }
        // ok is placed after the call so that fsync and close still run after a failed copy. The
        // descriptor is therefore always released.
        ok = fsync(out) == 0 && ok;
        ok = close(out) == 0 && ok;
        close(in);
        // The folder is synced only when everything before succeeded.
        return ok && SyncFolderOf(to);
    }

    bool WriteFlushed(const std::string& path, std::string_view content) override {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        bool ok = WriteAll(fd, content.data(), content.size());
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        return ok && SyncFolderOf(path);
    }

    bool CopyPermissions(const std::string& from, const std::string& to) override {
        struct stat st {};
        // Only the permission, set-id and sticky bits (07777) are copied, not the owner or the
        // file type.
        return stat(from.c_str(), &st) == 0 && chmod(to.c_str(), st.st_mode & 07777) == 0;
    }

    bool Remove(const std::string& path) override {
        // errno is read only when remove failed. ENOENT (nothing there) and ENOTDIR (a parent is
        // not a folder) both leave nothing of that name, so they count as success.
        return std::remove(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
    }

    // POSIX has no hidden attribute, so this always succeeds and changes nothing.
    bool SetHidden(const std::string&) override { return true; }
};

}  // namespace

TLocalDateTime FileTimeToLocal(TFileTime time) {
    const time_t t = time_t(time);
    std::tm tm{};
    // localtime_r converts in the machine's time zone and writes into the local tm, not into
    // shared static storage.
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

class TPosixOutputFile final : public TOutputFile {
public:
    // Takes ownership of `fd`. The destructor closes it unless Close already did.
    explicit TPosixOutputFile(int fd) : fd_(fd) {}
    ~TPosixOutputFile() override {
        if (fd_ >= 0) close(fd_);
    }
    TPosixOutputFile(const TPosixOutputFile&) = delete;
    TPosixOutputFile& operator=(const TPosixOutputFile&) = delete;

    TWritten Write(const char* data, size_t size) override {
        while (size > 0) {
            const ssize_t n = write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            // Why sorts errno: a full disk, an exceeded quota or the file size limit gives Full,
            // and any other error gives Failed.
            if (n < 0) return Why(errno);
            if (n == 0) return TWritten::Failed;
            data += n;
            size -= size_t(n);
        }
        return TWritten::Ok;
    }
    TWritten Close() override {
        const int fd = fd_;
        // fd_ is cleared before close so the destructor never closes the descriptor a second time,
        // whether close succeeds or not.
        fd_ = -1;
        // Errors reported by close are sorted the same way as write errors.
        return close(fd) == 0 ? TWritten::Ok : Why(errno);
    }

private:
    static TWritten Why(int error) {
        return error == ENOSPC || error == EDQUOT || error == EFBIG ? TWritten::Full : TWritten::Failed;
    }
    int fd_;
};

}  // namespace

std::unique_ptr<TOutputFile> CreateOutputFile(const std::string& path) {
    // O_TRUNC empties an existing file, so a download starts at byte zero. Mode 0644 is reduced by
    // the umask.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<TPosixOutputFile>(fd);
}

TNameCheck::TNameCheck(std::string folder) : folder_(std::move(folder)) {
    // The limits of the file system the folder (or its nearest existing
    // ancestor) lies on.
    std::string existing = folder_;
    struct stat info {};
    while (!existing.empty() && stat(existing.c_str(), &info) != 0) {
        // Each pass strips the last component. The search starts before a trailing slash, so
        // "/a/b/" becomes "/a/" and then "/". A path with no slash left becomes empty.
        const size_t slash = existing.find_last_of('/', existing.size() > 1 ? existing.size() - 2 : 0);
        existing = slash == std::string::npos ? std::string() : existing.substr(0, slash + 1);
    }
    // When no folder along the way can be found, the root's limits are used.
    if (existing.empty()) existing = "/";
    const long nameMax = pathconf(existing.c_str(), _PC_NAME_MAX);
    const long pathMax = pathconf(existing.c_str(), _PC_PATH_MAX);
    // pathconf returns -1 when a limit is indeterminate or the call fails. In that case the
    // defaults of 255 and 4096 stay.
    if (nameMax > 0) nameLimit_ = size_t(nameMax);
    if (pathMax > 0) pathLimit_ = size_t(pathMax);
}

std::string TNameCheck::Refusal(std::string_view relative) const {
    size_t start = 0;
    // The <= makes the loop check the component after the last separator, and an empty `relative`,
    // too. start = end + 1 steps past the separator and ends the loop once end reaches the size.
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative.size();
        if (end - start > nameLimit_)
            return "name longer than the file system's " + std::to_string(nameLimit_) + " bytes";
        start = end + 1;
    }
    // One separator byte is added when the folder does not end in '/'.
    const size_t whole = folder_.size() + (folder_.empty() || folder_.back() == '/' ? 0 : 1) + relative.size();
    // The limit counts the terminating zero: with 4096, a 4095-byte path passes and a 4096-byte
    // path is refused.
    if (whole >= pathLimit_)
        return "path longer than the file system's " + std::to_string(pathLimit_ - 1) + " bytes";
    return {};
}

TFileSystem& PlatformFileSystem() {
    // A function-local static is built on the first call, and every caller gets the same object.
    static TPosixFileSystem fileSystem;
    return fileSystem;
}

}  // namespace kuv::update
