#include <windows.h>

#include "tests/platform/com_pair.h"

namespace com_pair {

bool opensAreExclusive() {
    HMODULE system = GetModuleHandleA("ntdll.dll");
    return !(system && GetProcAddress(system, "wine_get_version"));
}

// A Windows program cannot make a line of its own here: the COM ports come from outside.
bool ComPair::makeLocal(std::string& reason) {
    reason = "no COM pair: run through scripts/wine-com.sh, which sets TAGMON_COM_PAIR";
    return false;
}

void ComPair::releaseLocal() {}

}  // namespace com_pair
