// A mutual-exclusion lock: a critical section on Windows, a pthread mutex elsewhere.
// The storage is opaque so the core needs no OS header; init() before first use.
#pragma once
#include <atomic>

namespace os {

class Lock {
  public:
    Lock() = default;
    // Releases what init() set up; nobody may hold or wait for the lock any more.
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Sets the lock up on the first call only: re-initialising a critical section or a mutex
    // (perhaps held by another thread) is undefined, and start-up code such as a panel's
    // initialisation may run more than once in a process. Calls from several threads at once
    // are safe; all return once the lock is ready.
    void init();
    void enter();
    void leave();

  private:
    void create();  // the platform half, as is destroy()
    void destroy();

    enum State { UNSET, CREATING, READY };
    std::atomic<int> state_{UNSET};
    alignas(16) unsigned char storage_[64] = {};
};

// Holds a lock for the lifetime of a scope.
class LockGuard {
  public:
    explicit LockGuard(Lock& lock) : lock_(lock) { lock_.enter(); }
    ~LockGuard() { lock_.leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    Lock& lock_;
};

}  // namespace os
