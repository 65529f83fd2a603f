// Process entry and the main window of readercfg: a fixed-size window whose client area the
// settings dialog fills.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "settings/resource.h"
#include "settings/settings_window_win32.h"

namespace {

// Capacity of the title and class-name buffers; LoadStringA cuts a longer resource string to 99
// characters plus the terminator.
constexpr int STRING_BUFFER_SIZE = 100;
// No sizing border, no minimise or maximise box.
constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU;
// Fixed screen position and outer size in pixels; because the style has no sizing border, the user
// cannot change the size.
constexpr int MAIN_WINDOW_X = 550;
constexpr int MAIN_WINDOW_Y = 180;
constexpr int MAIN_WINDOW_WIDTH = 290;
constexpr int MAIN_WINDOW_HEIGHT = 360;
constexpr const char* WINDOW_PROPERTY = "Dovrin__20170523_QK";

// Set by WinMain before the window is created, because onCreate runs inside CreateWindowExA and
// reads it there.
HINSTANCE appInstance = nullptr;
// Filled by LoadStringA in WinMain before registerMainWindowClass stores a pointer to it;
// CreateWindowExA then finds the class by this same text.
char windowTitle[STRING_BUFFER_SIZE];
char windowClassName[STRING_BUFFER_SIZE];

// Declared ahead so that registerMainWindowClass can store its address in the class.
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void registerMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // The whole client area is redrawn when the width or the height changes.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_READERCFG));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDI_READERCFG_SMALL), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    // A system colour index plus one, as the class structure requires when it is given a colour
    // instead of a brush handle.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = windowClassName;
    RegisterClassExA(&windowClass);
}

LRESULT onCreate(HWND window) {
    SetPropA(window, WINDOW_PROPERTY, reinterpret_cast<HANDLE>(1));
    CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_SETTINGS), window, settingsWindowProc, 0);
    return 0;
}

LRESULT onPaint(HWND window) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint validate the update region; without them Windows would keep sending
    // WM_PAINT.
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
    }
    // Every other message gets default handling, including WM_CLOSE, which destroys the window and
    // so leads to WM_DESTROY and the quit message.
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    appInstance = instance;
    LoadStringA(instance, IDS_APP_TITLE, windowTitle, STRING_BUFFER_SIZE);
    LoadStringA(instance, IDS_WINDOW_CLASS, windowClassName, STRING_BUFFER_SIZE);
    // The dialog's template holds IP address controls, which are outside the Win95 set that
    // the dialog registers itself, and only after its controls exist.
    INITCOMMONCONTROLSEX internetClasses = {sizeof internetClasses, ICC_INTERNET_CLASSES};
    // Registered before CreateWindowExA, because WM_CREATE makes the dialog with its IP address
    // controls inside that call.
    InitCommonControlsEx(&internetClasses);

    registerMainWindowClass(instance);
    HWND window = CreateWindowExA(0, windowClassName, windowTitle, MAIN_WINDOW_STYLE, MAIN_WINDOW_X,
                                  MAIN_WINDOW_Y, MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT, nullptr,
                                  nullptr, instance, nullptr);
    // With no window, the program ends with exit code 0 and never enters the loop.
    if (window == nullptr) return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    // The loop ends when WM_QUIT is retrieved; its wParam, the PostQuitMessage code, becomes the
    // process exit code.
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
