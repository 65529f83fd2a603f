/*
 * Registers a window class from a MainWindow description, opens the window with that description
 * as its creation parameter, and runs the message loop that drives it. The description's pointer
 * is stored in the window's user data at WM_CREATE, where the window is also marked with the
 * property and the hosted dialog is made. Later WM_COMMAND messages find the description there and
 * go to its onCommand callback, or to default processing when it declines. openMainWindow must run
 * before runMessageLoop, and the two control-class helpers must run before any dialog that needs
 * their classes is created.
 */
#include "shell/main_window_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

namespace {

// Null until onCreate stores the pointer, which is why the WM_COMMAND branch checks it before use.
const MainWindow* mainWindowOf(HWND window) {
    return reinterpret_cast<const MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// lpCreateParams is the MainWindow pointer that openMainWindow passed as the last argument of
// CreateWindowExA.
LRESULT onCreate(HWND window, const CREATESTRUCTA& creation) {
    const auto* mainWindow = static_cast<const MainWindow*>(creation.lpCreateParams);
    // Stored before createContent runs, so a WM_COMMAND the new dialog sends while it is being
    // made already finds the description.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(mainWindow));
    SetPropA(window, mainWindow->property, reinterpret_cast<HANDLE>(1));
    mainWindow->createContent(window, mainWindow->context);
    return 0;
}

LRESULT onPaint(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return onCreate(window, *reinterpret_cast<const CREATESTRUCTA*>(lParam));
        case WM_PAINT:
            return onPaint(window);
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_COMMAND: {
            const MainWindow* mainWindow = mainWindowOf(window);
            // Returns 0 only when a callback exists and reports the command handled; otherwise the
            // message falls through to DefWindowProcA.
            if (mainWindow && mainWindow->onCommand &&
                mainWindow->onCommand(window, LOWORD(wParam), mainWindow->context))
                return 0;
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerMainWindowClass(HINSTANCE instance, const MainWindow& mainWindow) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = mainWindow.icon;
    windowClass.hIconSm = mainWindow.smallIcon;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = mainWindow.className;
    RegisterClassExA(&windowClass);
}

}  // namespace

bool openMainWindow(HINSTANCE instance, const MainWindow& mainWindow, int showCommand) {
    registerMainWindowClass(instance, mainWindow);
    HWND window = CreateWindowExA(0, mainWindow.className, mainWindow.title, mainWindow.style,
                                  mainWindow.x, mainWindow.y, mainWindow.width, mainWindow.height,
                                  nullptr, nullptr, instance, const_cast<MainWindow*>(&mainWindow));
    if (window == nullptr) return false;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

int runMessageLoop(HACCEL accelerators) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        // Given the message's own window, an accelerator reaches only the window that had the
        // keystroke: the About box opens from the main window, not from a dialog control.
        if (accelerators && TranslateAcceleratorA(message.hwnd, accelerators, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // After the loop, message holds WM_QUIT, whose wParam is the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

void initInternetControls() {
    INITCOMMONCONTROLSEX internetClasses = {sizeof internetClasses, ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&internetClasses);
}

// Returns the result of InitCommonControlsEx, which is FALSE when the classes could not be
// registered.
BOOL initCommonControls() {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&classes);
}
