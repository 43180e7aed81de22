// Files that more than one program changes at once (two windows, a window
// and kuv-tool): a lock file that one program at a time holds while it
// changes them, and a file name taken only if nobody took it first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kuv::platform {

// An exclusive lock on a lock file, held until the object goes; the system
// releases it too when the program ends, however it ends. The lock file
// itself stays (removing it would let a third program lock a new file while
// a second one still waits on the old).
class TFileLock {
public:
    enum class TResult { Locked, Busy, Failed };

    // Creates `path` when it is missing and locks it without waiting:
    // Locked with the lock in `lock`, Busy when another holder has it,
    // Failed (with the system's reason in `error`) when the file cannot be
    // created or locked.
    static TResult TryLock(const std::string& path, std::unique_ptr<TFileLock>& lock, std::string& error);

    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    explicit TFileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

// Creates the empty file `path` only when no file of that name exists, in
// one step that no other program can come between: true when this call
// created it.
bool CreateNewFile(const std::string& path);

}  // namespace kuv::platform
