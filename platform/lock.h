// A mutual-exclusion lock: a critical section on Windows, a pthread mutex elsewhere.
// The storage is opaque so the core needs no OS header; init() before first use.
#pragma once

namespace os {

class Lock {
public:
    void init();
    void enter();
    void leave();

private:
    alignas(16) unsigned char storage_[64];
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
