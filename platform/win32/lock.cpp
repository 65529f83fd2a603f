/*
 * Backs Lock with a Windows critical section built inside the object's own storage_ bytes. create
 * must come before any enter or leave, and destroy after the last leave.
 */
#include "platform/lock.h"

#include <windows.h>

namespace os {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small");

void Lock::create() {
    InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void Lock::destroy() {
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void Lock::enter() {
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void Lock::leave() {
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

}  // namespace os
