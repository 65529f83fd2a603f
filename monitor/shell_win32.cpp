// Process entry and the main window of tagmon: it only hosts the monitor panel, shows the
// About box and ends the process.
#include "monitor/shell_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "monitor/monitor_panel_win32.h"
#include "monitor/resource.h"

HINSTANCE appInstance = nullptr;

namespace {

constexpr int STRING_BUFFER_SIZE = 100;
constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int MAIN_WINDOW_WIDTH = 958;
constexpr int MAIN_WINDOW_HEIGHT = 639;
constexpr const char* WINDOW_PROPERTY = "Kessary__20190109_QK";

char windowTitle[STRING_BUFFER_SIZE];
char windowClassName[STRING_BUFFER_SIZE];

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void registerMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TAGMON));
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TAGMON));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = windowClassName;
    RegisterClassExA(&windowClass);
}

int createMainWindow(HINSTANCE instance, int showCommand) {
    appInstance = instance;  // the panel is created inside CreateWindowExA and needs it
    HWND window =
        CreateWindowExA(0, windowClassName, windowTitle, MAIN_WINDOW_STYLE, CW_USEDEFAULT, 0,
                        MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return 1;
}

INT_PTR CALLBACK aboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            // Enter, Esc and the close box arrive as clicks too.
            if (HIWORD(wParam) == BN_CLICKED &&
                (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

LRESULT onCreate(HWND window) {
    SetPropA(window, WINDOW_PROPERTY, reinterpret_cast<HANDLE>(1));
    CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MONITOR_PANEL), window, monitorPanelProc,
                       0);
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
            return onCreate(window);
        case WM_PAINT:
            return onPaint(window);
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDM_ABOUT:
                    DialogBoxParamA(appInstance, MAKEINTRESOURCEA(IDD_ABOUTBOX), window,
                                    aboutBoxProc, 0);
                    return 0;
                case IDM_EXIT:
                    DestroyWindow(window);
                    return 0;
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

BOOL initCommonControls() {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&classes);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    LoadStringA(instance, IDS_APP_TITLE, windowTitle, STRING_BUFFER_SIZE);
    LoadStringA(instance, IDS_WINDOW_CLASS, windowClassName, STRING_BUFFER_SIZE);
    // The panel's template holds an IP address control, which is outside the Win95 set that
    // the panel registers itself, and only after its controls exist.
    INITCOMMONCONTROLSEX internetClasses = {sizeof internetClasses, ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&internetClasses);

    registerMainWindowClass(instance);
    if (!createMainWindow(instance, showCommand)) return 0;
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_MAIN));

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        // Given the message's own window, an accelerator reaches only the window that had the
        // keystroke: the About box opens from the main window, not from a panel control.
        if (TranslateAcceleratorA(message.hwnd, accelerators, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
