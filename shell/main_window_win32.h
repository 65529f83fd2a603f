// The main window both Win32 programs open: a top-level window of the program's own class
// that only hosts one modeless dialog, made when the window is created, and whose own client
// area is never painted over. The programs differ in the values below, not in code.
#pragma once
#include <windows.h>

struct MainWindow {
    const char* className;
    const char* title;
    DWORD style;
    int x, y, width, height;  // x = CW_USEDEFAULT lets the system place the window
    HICON icon;
    HICON smallIcon;
    const char* property;  // set on the window as the program's mark
    // Makes the hosted dialog, a child of `window`, from WM_CREATE (inside CreateWindowExA).
    void (*createContent)(HWND window, void* context);
    // A command of the window's menu or accelerators; true when handled. May be null.
    bool (*onCommand)(HWND window, int commandId, void* context);
    void* context;  // handed to both callbacks
};

// Registers the window class and opens the window; `mainWindow` must outlive the window. False
// when the window cannot be made.
bool openMainWindow(HINSTANCE instance, const MainWindow& mainWindow, int showCommand);

// Dispatches messages until WM_QUIT and returns its exit code. Accelerators (may be null) act
// only in the window that had the keystroke.
int runMessageLoop(HACCEL accelerators);

// The IP address control's class, outside the Win95 set: registered before a window whose
// dialog template holds one is made.
void initInternetControls();
// The Win95 set of common controls, which each dialog registers itself once its controls
// exist; the result of InitCommonControlsEx.
BOOL initCommonControls();
