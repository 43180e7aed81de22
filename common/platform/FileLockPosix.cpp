#include "common/platform/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kuv::platform {

// flock: the lock belongs to the open file, so two holders in one program
// exclude each other as two programs do.
TFileLock::TResult TFileLock::TryLock(const std::string& path, std::unique_ptr<TFileLock>& lock, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return TResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK || e == EINTR) return TResult::Busy;
        error = std::strerror(e);
        return TResult::Failed;
    }
    lock.reset(new TFileLock(fd));
    return TResult::Locked;
}

TFileLock::~TFileLock() { ::close(int(handle_)); }  // closing releases the lock

bool CreateNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace kuv::platform
