#include <windows.h>

#include "tests/platform/probe.h"

namespace probe {
namespace {

// Control events go to every process of a console. The test process makes a console of its own
// first, so they reach no one else; under Wine a program started without a terminal has a
// console that cannot carry them at all.
bool sendToOwnConsole(DWORD event) {
    static const bool ownConsole = [] {
        FreeConsole();
        return AllocConsole() != 0;
    }();
    return ownConsole && GenerateConsoleCtrlEvent(event, 0) != 0;
}

bool underWine() {
    HMODULE system = GetModuleHandleA("ntdll.dll");
    return system && GetProcAddress(system, "wine_get_version");
}

}  // namespace

// Wine 8 makes Ctrl-C events only (Ctrl-Break fails with an invalid handle); the half's handler
// treats every event alike.
std::vector<StopRequest> stopRequests() {
    std::vector<StopRequest> requests = {{"Ctrl-C", [] { return sendToOwnConsole(CTRL_C_EVENT); }}};
    if (!underWine())
        requests.push_back({"Ctrl-Break", [] { return sendToOwnConsole(CTRL_BREAK_EVENT); }});
    return requests;
}

bool writeToClosedPipeFails() {
    HANDLE reading, writing;
    if (!CreatePipe(&reading, &writing, nullptr, 0)) return false;
    CloseHandle(reading);
    DWORD written = 0;
    bool failed = !WriteFile(writing, "x", 1, &written, nullptr);
    CloseHandle(writing);
    return failed;
}

bool systemText(const std::string& utf8, std::string* text) {
    if (utf8.empty()) {
        text->clear();
        return true;
    }
    int length = static_cast<int>(utf8.size());
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring chars(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &chars[0], wide);
    UINT page = GetACP();
    BOOL lost = FALSE;
    BOOL* lostAt = page == CP_UTF8 ? nullptr : &lost;
    DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int bytes = WideCharToMultiByte(page, flags, chars.data(), wide, nullptr, 0, nullptr, lostAt);
    if (bytes <= 0 || lost) return false;
    text->assign(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(page, flags, chars.data(), wide, &(*text)[0], bytes, nullptr, lostAt);
    return !lost;
}

}  // namespace probe
