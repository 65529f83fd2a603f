// Process entry of tagmon and tagmon-lite: the program's one tag table and one reader
// connection, and the main window that hosts the monitor panel over them, shows the About box
// and ends the process.
#include <windows.h>

#include "monitor/monitor_panel_win32.h"
#include "monitor/tagmon_resource.h"
#include "protocol/reader_connection.h"
#include "shell/main_window_win32.h"
#include "tags/tag_table.h"

namespace {

constexpr int STRING_BUFFER_SIZE = 100;
constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int MAIN_WINDOW_WIDTH = 958;
constexpr int MAIN_WINDOW_HEIGHT = 639;
constexpr const char* WINDOW_PROPERTY = "Kessary__20190109_QK";

// What the main window's callbacks reach: the program's own objects, made in WinMain.
struct Monitor {
    HINSTANCE instance;
    TagTable& table;
    ReaderConnection& connection;
};

void createPanel(HWND window, void* context) {
    auto* monitor = static_cast<Monitor*>(context);
    createMonitorPanel(monitor->instance, window, monitor->table, monitor->connection);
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

bool onMenuCommand(HWND window, int commandId, void* context) {
    switch (commandId) {
        case IDM_ABOUT:
            DialogBoxParamA(static_cast<Monitor*>(context)->instance,
                            MAKEINTRESOURCEA(IDD_ABOUTBOX), window, aboutBoxProc, 0);
            return true;
        case IDM_EXIT:
            DestroyWindow(window);
            return true;
    }
    return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    char title[STRING_BUFFER_SIZE];
    char className[STRING_BUFFER_SIZE];
    LoadStringA(instance, IDS_APP_TITLE, title, STRING_BUFFER_SIZE);
    LoadStringA(instance, IDS_WINDOW_CLASS, className, STRING_BUFFER_SIZE);
    // The panel's template holds an IP address control, which is outside the Win95 set that
    // the panel registers itself, and only after its controls exist.
    initInternetControls();

    // Declared in this order, the connection (and its receive thread) ends before the table.
    TagTable table;
    ReaderConnection connection(table);
    Monitor monitor{instance, table, connection};
    MainWindow mainWindow = {};
    mainWindow.className = className;
    mainWindow.title = title;
    mainWindow.style = MAIN_WINDOW_STYLE;
    mainWindow.x = CW_USEDEFAULT;
    mainWindow.y = 0;
    mainWindow.width = MAIN_WINDOW_WIDTH;
    mainWindow.height = MAIN_WINDOW_HEIGHT;
    mainWindow.icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TAGMON));
    mainWindow.smallIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TAGMON));
    mainWindow.property = WINDOW_PROPERTY;
    mainWindow.createContent = createPanel;
    mainWindow.onCommand = onMenuCommand;
    mainWindow.context = &monitor;
    if (!openMainWindow(instance, mainWindow, showCommand)) return 0;
    return runMessageLoop(LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_MAIN)));
}
