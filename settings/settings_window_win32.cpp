// The settings dialog's window side: the dialog procedure and the Win32 SettingsView.
// Everything else is SettingsWindow's.
#include "settings/settings_window_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "settings/settings_window.h"

namespace {

class Win32SettingsView : public SettingsView {
  public:
    void attach(HWND dialog) { dialog_ = dialog; }

    void setText(int controlId, const char* text) override {
        SetWindowTextA(GetDlgItem(dialog_, controlId), text);
    }
    void getText(int controlId, char* buffer, int capacity) override {
        GetWindowTextA(GetDlgItem(dialog_, controlId), buffer, capacity);
    }
    void enable(int controlId, bool enabled) override {
        EnableWindow(GetDlgItem(dialog_, controlId), enabled);
    }
    void addItem(int comboId, const char* text) override {
        SendDlgItemMessageA(dialog_, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    void select(int comboId, int index) override {
        SendDlgItemMessageA(dialog_, comboId, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    int selection(int comboId) override {
        return static_cast<int>(SendDlgItemMessageA(dialog_, comboId, CB_GETCURSEL, 0, 0));
    }
    void setAddress(int controlId, std::uint32_t address) override {
        SendDlgItemMessageA(dialog_, controlId, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    }
    bool getAddress(int controlId, std::uint32_t* address) override {
        DWORD value = 0;
        // The result is the number of fields that hold a number; blank ones read as 0.
        LRESULT filled = SendDlgItemMessageA(dialog_, controlId, IPM_GETADDRESS, 0,
                                             reinterpret_cast<LPARAM>(&value));
        *address = value;
        return filled == 4;
    }
    void startTimer() override { SetTimer(dialog_, SETTINGS_TIMER_ID, SETTINGS_TIMER_MS, nullptr); }
    void stopTimer() override { KillTimer(dialog_, SETTINGS_TIMER_ID); }
    void showMessage(const char* text, const char* caption) override {
        MessageBoxA(nullptr, text, caption, MB_OK);
    }

  private:
    HWND dialog_ = nullptr;
};

Win32SettingsView settingsView;

INT_PTR onInitDialog(HWND dialog) {
    settingsView.attach(dialog);
    // The Win95 set; the IP address controls' class was registered before the dialog was made.
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    SettingsWindow::init(settingsView);
    return TRUE;
}

INT_PTR onStaticColour(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace

INT_PTR CALLBACK settingsWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return onInitDialog(dialog);
        case WM_COMMAND:
            SettingsWindow::command(LOWORD(wParam));
            return FALSE;
        case WM_TIMER:
            if (wParam == SETTINGS_TIMER_ID) SettingsWindow::tick();
            return FALSE;
        case WM_CTLCOLORSTATIC:
            return onStaticColour(reinterpret_cast<HDC>(wParam));
        case WM_DESTROY:
            PostQuitMessage(0);
            return FALSE;
    }
    return FALSE;
}
