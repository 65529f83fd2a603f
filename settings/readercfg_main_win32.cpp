// Process entry of readercfg: the program's one serial link, and a fixed-size main window whose
// client area the settings dialog over that link fills.
#include <windows.h>

#include "settings/readercfg_resource.h"
#include "settings/serial_link.h"
#include "settings/settings_window_win32.h"
#include "shell/main_window_win32.h"

namespace {

constexpr int STRING_BUFFER_SIZE = 100;
// No sizing border, no minimise or maximise box.
constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU;
constexpr int MAIN_WINDOW_X = 550;
constexpr int MAIN_WINDOW_Y = 180;
constexpr int MAIN_WINDOW_WIDTH = 290;
constexpr int MAIN_WINDOW_HEIGHT = 360;
constexpr const char* WINDOW_PROPERTY = "Dovrin__20170523_QK";

// What the main window's callback reaches: the program's own objects, made in WinMain.
struct Settings {
    HINSTANCE instance;
    SerialLink& link;
};

void createSettings(HWND window, void* context) {
    auto* settings = static_cast<Settings*>(context);
    createSettingsWindow(settings->instance, window, settings->link);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    char title[STRING_BUFFER_SIZE];
    char className[STRING_BUFFER_SIZE];
    LoadStringA(instance, IDS_APP_TITLE, title, STRING_BUFFER_SIZE);
    LoadStringA(instance, IDS_WINDOW_CLASS, className, STRING_BUFFER_SIZE);
    // The dialog's template holds IP address controls, which are outside the Win95 set that
    // the dialog registers itself, and only after its controls exist.
    initInternetControls();

    SerialLink link;
    Settings settings{instance, link};
    MainWindow mainWindow = {};
    mainWindow.className = className;
    mainWindow.title = title;
    mainWindow.style = MAIN_WINDOW_STYLE;
    mainWindow.x = MAIN_WINDOW_X;
    mainWindow.y = MAIN_WINDOW_Y;
    mainWindow.width = MAIN_WINDOW_WIDTH;
    mainWindow.height = MAIN_WINDOW_HEIGHT;
    mainWindow.icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_READERCFG));
    mainWindow.smallIcon = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDI_READERCFG_SMALL), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    mainWindow.property = WINDOW_PROPERTY;
    mainWindow.createContent = createSettings;
    mainWindow.context = &settings;
    if (!openMainWindow(instance, mainWindow, showCommand)) return 0;
    return runMessageLoop(nullptr);
}
