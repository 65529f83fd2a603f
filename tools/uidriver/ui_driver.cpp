/*
 * Implements the driver declared in the header on top of the Win32 API. Process control runs
 * through a Program, which holds the process handle and pid until release clears it; terminate
 * also ends up in release. Top-level windows are found by EnumWindows with a TopWindowQuery
 * carrying the filters, and controls are found by a breadth-first walk over child windows. Reads
 * and writes to another process's controls go through sendWithTimeout, so a hung target makes the
 * call fail instead of blocking. Keys go through SendInput to whatever holds the keyboard focus,
 * so focus has to run before pressKeys or pressAltChar.
 */
#include "tools/uidriver/ui_driver.h"

#include <commctrl.h>

#include <cstdio>
#include <deque>
#include <vector>

namespace ui {
namespace {

// Carries the filters into matchTopWindow and the match back out. A zero pid, a null className or
// a null owner switches that filter off, and found stays null if no window passes.
struct TopWindowQuery {
    DWORD pid;
    const char* className;
    HWND owner;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first window that passes every filter. Returning TRUE
// moves on to the next window.
BOOL CALLBACK matchTopWindow(HWND window, LPARAM parameter) {
    auto* query = reinterpret_cast<TopWindowQuery*>(parameter);
    // Hidden windows never match, so a window that exists but is not yet shown is not returned.
    if (!IsWindowVisible(window)) return TRUE;
    if (query->className && className(window) != query->className) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (query->pid != 0 && pid != query->pid) return TRUE;
    if (query->owner && GetWindow(window, GW_OWNER) != query->owner) return TRUE;
    query->found = window;
    return FALSE;
}

HWND searchTopWindows(DWORD pid, const char* name, HWND owner) {
    TopWindowQuery query{pid, name, owner, nullptr};
    EnumWindows(matchTopWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// A zero-length wait only polls: WAIT_TIMEOUT means the process handle is not yet signalled. A
// null handle counts as not running.
bool isRunning(const Program& program) {
    return program.process && WaitForSingleObject(program.process, 0) == WAIT_TIMEOUT;
}

// SMTO_ABORTIFHUNG returns at once if the target thread is hung, and otherwise the send gives up
// after DEFAULT_TIMEOUT_MS; both give false. Callers that don't need the reply pass null, and it
// is written into a local instead.
bool sendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                     DWORD_PTR* result = nullptr) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                               DEFAULT_TIMEOUT_MS, result ? result : &ignored) != 0;
}

// The scan code is filled in from the virtual key too, for receivers that read wScan rather than
// wVk.
INPUT keyInput(WORD key, bool release) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, 0));
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

// Only a leading '/' converts: "/opt/app/run.exe" becomes "Z:\opt\app\run.exe", while "C:/x" comes
// back unchanged.
std::string windowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string converted = "Z:" + path;
    for (char& c : converted)
        if (c == '/') c = '\\';
    return converted;
}

bool startProgram(const std::string& path, Program* program, const std::string& arguments) {
    std::string file = windowsPath(path);
    // The folder keeps its trailing backslash. With no backslash, npos + 1 wraps to 0, so folder
    // is empty and the child gets this process's working directory.
    std::string folder = file.substr(0, file.find_last_of('\\') + 1);
    // The quotes keep a path with spaces as one argument. CreateProcessA may write into the
    // command-line buffer, hence &commandLine[0] rather than c_str().
    std::string commandLine = "\"" + file + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(file.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        return false;
    // Only the process handle is kept, and the Program owns it until release.
    CloseHandle(info.hThread);
    program->process = info.hProcess;
    program->pid = info.dwProcessId;
    return true;
}

bool attachProgram(DWORD pid, Program* program) {
    // SYNCHRONIZE allows the waits, PROCESS_QUERY_INFORMATION allows GetExitCodeProcess and
    // PROCESS_TERMINATE allows terminate.
    HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    if (!process) return false;
    program->process = process;
    program->pid = pid;
    return true;
}

long waitForExit(Program& program, int timeoutMs) {
    // -1 stands for no handle, a timeout and a failed wait alike.
    if (!program.process) return -1;
    DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (WaitForSingleObject(program.process, limit) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(program.process, &code);
    return static_cast<long>(code);
}

// The wait after TerminateProcess is bounded, so a slow exit cannot hang the driver. The handle is
// released either way.
void terminate(Program& program) {
    if (isRunning(program)) {
        TerminateProcess(program.process, 1);
        WaitForSingleObject(program.process, DEFAULT_TIMEOUT_MS);
    }
    release(program);
}

void release(Program& program) {
    if (program.process) CloseHandle(program.process);
    // Resetting to Program{} clears pid as well, so later isRunning and waitForExit calls see no
    // process.
    program = Program{};
}

HWND findTopWindow(DWORD pid, const char* name) {
    return searchTopWindows(pid, name, nullptr);
}

// waitUntil polls every 20 ms. The lambda stores each result, so the caller gets the window, or
// null after the timeout.
HWND waitForTopWindow(DWORD pid, const char* name, int timeoutMs) {
    HWND found = nullptr;
    waitUntil([&] { return (found = findTopWindow(pid, name)) != nullptr; }, timeoutMs);
    return found;
}

// The owned window is only looked for in the owner's own process.
HWND findOwnedWindow(HWND owner, const char* name) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner, &pid);
    return searchTopWindows(pid, name, owner);
}

// Both a destroyed handle and a merely hidden window count as gone.
bool waitUntilGone(HWND window, int timeoutMs) {
    return waitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

HWND findControl(HWND top, int id) {
    // Breadth first: a control of the panel wins over a same-numbered part of a composite
    // control (the IP address control keeps its own edits as children).
    std::deque<HWND> pending{top};
    while (!pending.empty()) {
        HWND parent = pending.front();
        pending.pop_front();
        for (HWND child = GetWindow(parent, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (GetDlgCtrlID(child) == id) return child;
            // Every child is queued whatever its id, so a whole level is checked before any
            // grandchild is.
            pending.push_back(child);
        }
    }
    return nullptr;
}

std::string className(HWND window) {
    char name[128] = {};
    // A failure gives length 0 and so an empty name. The buffer cuts class names at 127
    // characters.
    int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? length : 0);
}

std::string text(HWND window) {
    // WM_GETTEXT copies at most 1023 characters plus a terminator, so longer text comes back cut.
    // A failed or timed-out send gives "".
    std::vector<char> buffer(1024, '\0');
    DWORD_PTR copied = 0;
    if (!sendWithTimeout(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                         &copied))
        return "";
    return std::string(buffer.data());
}

bool setText(HWND control, const std::string& value) {
    return sendWithTimeout(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

bool setIpAddress(HWND control, const std::string& dotted) {
    unsigned a, b, c, d;
    char rest;
    if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    return sendWithTimeout(control, IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
}

std::vector<std::string> comboItems(HWND combo) {
    // Wine hands an entry across processes as UTF-16 even to the ANSI message, so the entries
    // are fetched as UTF-16 and brought to the ANSI code page here.
    std::vector<std::string> items;
    DWORD_PTR count = 0;
    // CB_ERR comes back negative, so the count is read as signed. A failed send or an empty list
    // gives no entries.
    if (!sendWithTimeout(combo, CB_GETCOUNT, 0, 0, &count) || static_cast<LONG_PTR>(count) <= 0)
        return items;
    for (DWORD_PTR k = 0; k < count; ++k) {
        DWORD_PTR length = 0;
        // A failed length query ends the list early, and the entries read so far are returned.
        if (!SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, k, 0, SMTO_ABORTIFHUNG, DEFAULT_TIMEOUT_MS,
                                 &length) ||
            static_cast<LONG_PTR>(length) < 0)
            break;
        // CB_GETLBTEXTLEN excludes the terminator, hence one extra slot.
        std::vector<wchar_t> wide(length + 1, L'\0');
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(combo, CB_GETLBTEXT, k, reinterpret_cast<LPARAM>(wide.data()),
                            SMTO_ABORTIFHUNG, DEFAULT_TIMEOUT_MS, &ignored);
        // A length of -1 makes the byte count include the terminator. If the conversion fails,
        // bytes is 0, the one-byte buffer stays zeroed and the entry is empty.
        int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
        std::vector<char> ansi(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, ansi.data(), bytes, nullptr, nullptr);
        items.emplace_back(ansi.data());
    }
    return items;
}

int comboSelection(HWND combo) {
    // Preset to CB_ERR, so a failed send reports -1, the same as no selection.
    DWORD_PTR selection = static_cast<DWORD_PTR>(CB_ERR);
    sendWithTimeout(combo, CB_GETCURSEL, 0, 0, &selection);
    return static_cast<int>(static_cast<LONG_PTR>(selection));
}

bool comboSelect(HWND combo, int index) {
    DWORD_PTR result = 0;
    // CB_SETCURSEL returns the new index, or CB_ERR for an index out of range. Any reply other
    // than the index asked for fails before the parent is notified.
    if (!sendWithTimeout(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, &result) ||
        static_cast<int>(static_cast<LONG_PTR>(result)) != index)
        return false;
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent to it by hand, as a user's
    // choice would be.
    WPARAM command = MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE);
    return sendWithTimeout(GetParent(combo), WM_COMMAND, command, reinterpret_cast<LPARAM>(combo));
}

bool click(HWND button) {
    // The button's own BM_CLICK handling does not look at the enabled state.
    return IsWindowEnabled(button) && sendWithTimeout(button, BM_CLICK, 0, 0);
}

std::string messageText(HWND box) {
    // Only direct children are checked: icon statics and empty statics are skipped, and the first
    // Static with text is the message.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (className(child) != "Static" || (GetWindowLongA(child, GWL_STYLE) & SS_ICON)) continue;
        std::string shown = text(child);
        if (!shown.empty()) return shown;
    }
    return "";
}

bool isEnabled(HWND window) {
    return IsWindowEnabled(window) != 0;
}

bool isVisible(HWND window) {
    return IsWindowVisible(window) != 0;
}

SIZE windowSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // Screen coordinates of the whole window, frame included.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT windowPosition(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return POINT{rect.left, rect.top};
}

LONG windowStyle(HWND window) {
    return GetWindowLongA(window, GWL_STYLE);
}

HANDLE property(HWND window, const char* name) {
    return GetPropA(window, name);
}

bool focus(HWND window) {
    // GA_ROOT gives the top-level window above a nested control.
    HWND top = GetAncestor(window, GA_ROOT);
    SetForegroundWindow(top);
    // SetFocus only reaches windows of the calling thread's input queue, so join the other
    // program's queue for the moment it takes.
    DWORD self = GetCurrentThreadId();
    DWORD owner = GetWindowThreadProcessId(window, nullptr);
    AttachThreadInput(self, owner, TRUE);
    SetFocus(window);
    AttachThreadInput(self, owner, FALSE);
    // Success is judged by the focus that the target thread reports, polled for up to
    // DEFAULT_TIMEOUT_MS.
    return waitUntil([&] { return focusedWindowOf(window) == window; }, DEFAULT_TIMEOUT_MS);
}

HWND focusedWindowOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Null when the query fails or when the owning thread has no focused window.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

bool pressKeys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) inputs.push_back(keyInput(key, false));
    // Releases run backwards: {VK_MENU, VK_SHIFT, k} gives Alt down, Shift down, k down, k up,
    // Shift up, Alt up.
    for (auto key = keys.end(); key != keys.begin();) inputs.push_back(keyInput(*--key, true));
    UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // SendInput returns how many events it inserted, so a partial insert counts as failure.
    return sent == inputs.size();
}

bool pressAltChar(char character) {
    SHORT scan = VkKeyScanA(character);
    // VkKeyScanA returns -1 when no key of the current layout yields the character.
    if (scan == -1) return false;
    WORD key = LOBYTE(scan);
    // Bit 0 of the high byte means Shift is needed. Other modifier bits are not pressed.
    if (HIBYTE(scan) & 1) return pressKeys({VK_MENU, VK_SHIFT, key});
    return pressKeys({VK_MENU, key});
}

COLORREF screenColour(HWND window, int dx, int dy) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // The screen DC gives whatever is on screen at that point, including any window overlapping
    // this one.
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, rect.left + dx, rect.top + dy);
    ReleaseDC(nullptr, screen);
    return colour;
}

bool windowsCanBeCreated() {
    // A function-local static, so the probe window is created once per process, at the first call,
    // and the result is reused.
    static const bool canCreate = [] {
        HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
        if (!probe) return false;
        DestroyWindow(probe);
        return true;
    }();
    return canCreate;
}

bool requestClose(HWND window) {
    // Posted, not sent, so the call returns without waiting for the window to handle it. Callers
    // wait with waitUntilGone.
    return PostMessageA(window, WM_CLOSE, 0, 0) != 0;
}

}  // namespace ui
