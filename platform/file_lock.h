// A whole-file advisory lock that one holder at a time takes (flock on POSIX, LockFileEx on
// Windows): a store file's writer takes it so that a second writer is refused plainly instead of
// interleaving with the first. The lock goes with the holder's process, so a writer killed outright
// leaves none behind.
#pragma once
#include <string>

namespace os {

class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (creating it when missing) and takes the lock without waiting. False with
    // `*held` true when someone else holds it, or with `*held` false and `error` when the file
    // cannot be opened.
    bool tryLock(const std::string& path, bool* held, std::string* error);
    void unlock();

  private:
    long long handle_ = -1;
};

}  // namespace os
