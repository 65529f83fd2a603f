// Drives another process's windows the way an operator would: start the program, find its
// window and controls, type, click, press keys, read what the screen shows, close it.
// Everything that waits has a time limit, so a broken program fails a test instead of
// hanging it.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ui {

constexpr int DEFAULT_TIMEOUT_MS = 5000;
// A Windows program under Wine can take several seconds to put up its first window.
constexpr int START_TIMEOUT_MS = 20000;

struct Program {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

// Wine maps drive Z: onto the Unix root, so "/a/b.exe" becomes "Z:\a\b.exe". Other paths
// come back unchanged.
std::string windowsPath(const std::string& path);

// CreateProcessA with the program's own folder as working directory; `arguments` follow the
// quoted program path on the command line.
bool startProgram(const std::string& path, Program* program, const std::string& arguments = "");
// Takes hold of a process that an earlier command started.
bool attachProgram(DWORD pid, Program* program);
// The exit code, or -1 if the process is still running after `timeoutMs` (negative: no limit).
long waitForExit(Program& program, int timeoutMs);
// Ends the process by its handle (only ever one this driver started) and lets go of it.
void terminate(Program& program);
void release(Program& program);

// A visible top-level window of the class; pid 0 accepts any process, a null class any class.
HWND findTopWindow(DWORD pid, const char* className);
HWND waitForTopWindow(DWORD pid, const char* className, int timeoutMs = START_TIMEOUT_MS);
// A visible top-level window that `owner` owns, such as a modal dialog box.
HWND findOwnedWindow(HWND owner, const char* className);
bool waitUntilGone(HWND window, int timeoutMs = DEFAULT_TIMEOUT_MS);

// Controls can sit in a child dialog, so the search walks all descendants, nearest first.
HWND findControl(HWND top, int id);

std::string className(HWND window);
// WM_GETTEXT through the other process's message loop: the text in the ANSI code page.
std::string text(HWND window);
bool setText(HWND control, const std::string& text);
// The IP address control ignores WM_SETTEXT; it takes a packed address instead.
bool setIpAddress(HWND control, const std::string& dotted);
// A combobox's entries in list order, its selected entry (-1 for none), and choosing an entry
// as the operator does: the selection changes and the owner hears of it (CBN_SELCHANGE).
std::vector<std::string> comboItems(HWND combo);
int comboSelection(HWND combo);
bool comboSelect(HWND combo, int index);
// A press and release of the mouse button over the button, delivered as BM_CLICK. A disabled
// button cannot be pressed by the mouse, so it is not clicked here either (false).
bool click(HWND button);
// The text a message box shows (its caption is text(box)).
std::string messageText(HWND box);
bool isEnabled(HWND window);
bool isVisible(HWND window);
SIZE windowSize(HWND window);
POINT windowPosition(HWND window);
LONG windowStyle(HWND window);
// The window property's value, or nullptr if the window has none by that name.
HANDLE property(HWND window, const char* name);

// Makes the window's top-level window the foreground one and gives the window itself the
// keyboard focus.
bool focus(HWND window);
HWND focusedWindowOf(HWND window);
// Presses the virtual keys in order and releases them in reverse, as real keyboard input.
bool pressKeys(std::initializer_list<WORD> keys);
// Alt together with a character, with Shift added if the keyboard needs it for that character.
bool pressAltChar(char character);

// The colour on screen at a point inside the window (offset from its top-left corner).
COLORREF screenColour(HWND window, int dx, int dy);

// Without an X display Wine has no window driver and every CreateWindow fails: then no UI can
// be tested at all, which is a reason to skip a test, not a fault of the program under test.
bool windowsCanBeCreated();

// Asks the window to close (WM_CLOSE), as its close box does.
bool requestClose(HWND window);

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = DEFAULT_TIMEOUT_MS) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (static_cast<int>(GetTickCount() - start) >= timeoutMs) return condition();
        Sleep(20);
    }
    return true;
}

}  // namespace ui
