#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

FileLock::~FileLock() {
    unlock();
}

// flock, not fcntl: a POSIX record lock is dropped when any descriptor of the file closes, and
// a database library opens and closes its own descriptors of the same file.
bool FileLock::tryLock(const std::string& path, bool* held, std::string* error) {
    unlock();
    *held = false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int why = errno;
        close(fd);
        if (why == EWOULDBLOCK) {
            *held = true;
            *error = "held by another writer";
        } else {
            *error = strerror(why);
        }
        return false;
    }
    handle_ = fd;
    return true;
}

void FileLock::unlock() {
    if (handle_ < 0) return;
    close(static_cast<int>(handle_));  // the lock goes with the descriptor
    handle_ = -1;
}

}  // namespace os
