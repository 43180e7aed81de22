/*
 * Implements the lock file with an exclusive LockFileEx on byte 0 of a handle. The handle stays
 * open inside TFileLock until the destructor unlocks and closes it. CreateNewFile uses CREATE_NEW,
 * which fails when the file already exists, so exactly one caller can create a given name.
 */
#include "common/platform/FileLock.h"

#include "common/platform/Win32Text.h"

#include <windows.h>

namespace kuv::platform {

// LockFileEx on the first byte: the lock belongs to the handle, so two
// holders in one program exclude each other as two programs do.
TFileLock::TResult TFileLock::TryLock(const std::string& path, std::unique_ptr<TFileLock>& lock, std::string& error) {
    // The open shares read, write and delete. Another program opening the same file therefore gets
    // a handle and meets the byte lock, which reads as Busy. OPEN_ALWAYS creates the file when it
    // is missing.
    const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        return TResult::Failed;
    }
    // The zeroed OVERLAPPED sets the lock offset to 0, and the length arguments (0 low, 1 high...
    // no: 1 low, 0 high) lock a single byte.
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD e = GetLastError();
        CloseHandle(file);
        // Both of these codes mean another holder has the byte. Any other code is a real failure
        // and carries the system's text.
        if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return TResult::Busy;
        error = SystemErrorText(e);
        return TResult::Failed;
    }
    lock.reset(new TFileLock(reinterpret_cast<std::intptr_t>(file)));
    return TResult::Locked;
}

TFileLock::~TFileLock() {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    // The same byte is unlocked explicitly before the handle closes.
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}

bool CreateNewFile(const std::string& path) {
    // Share mode 0 and CREATE_NEW: the call succeeds only for the caller that creates the name.
    const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace kuv::platform
