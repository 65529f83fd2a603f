// The settings dialog's window side: the dialog procedure and the Win32 SettingsView.
// Everything else is SettingsWindow's.
#include "settings/settings_window_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "settings/readercfg_resource.h"
#include "settings/settings_window.h"
#include "shell/main_window_win32.h"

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

// One settings dialog's state: its view and its logic. Made at WM_INITDIALOG, kept in the
// dialog's user data and deleted with the dialog.
class SettingsDialog {
  public:
    explicit SettingsDialog(SettingsLink& link) : window_(view_, link) {}

    // The dialog's start-up, with the state already reachable through the dialog's user data:
    // messages the controls send meanwhile find it.
    void init(HWND dialog) {
        view_.attach(dialog);
        // The Win95 set; the IP address controls' class was registered before the dialog was
        // made.
        initCommonControls();
        window_.init();
    }

    SettingsWindow& window() { return window_; }

  private:
    Win32SettingsView view_;
    SettingsWindow window_;
};

INT_PTR onInitDialog(HWND dialog, LPARAM link) {
    auto* state = new SettingsDialog(*reinterpret_cast<SettingsLink*>(link));
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    state->init(dialog);
    return TRUE;
}

INT_PTR onStaticColour(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

INT_PTR CALLBACK settingsWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return onInitDialog(dialog, lParam);
    auto* state = reinterpret_cast<SettingsDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (!state) return FALSE;  // before WM_INITDIALOG or after WM_NCDESTROY
    switch (message) {
        case WM_COMMAND:
            // Only a press acts: a combobox's notifications, or anything else a control
            // reports with its id, must not open, close or apply.
            if (HIWORD(wParam) == BN_CLICKED) state->window().command(LOWORD(wParam));
            return FALSE;
        case WM_TIMER:
            if (wParam == SETTINGS_TIMER_ID) state->window().tick();
            return FALSE;
        case WM_CTLCOLORSTATIC:
            return onStaticColour(reinterpret_cast<HDC>(wParam));
        case WM_DESTROY:
            PostQuitMessage(0);
            return FALSE;
        case WM_NCDESTROY:
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            delete state;
            return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND createSettingsWindow(HINSTANCE instance, HWND parent, SettingsLink& link) {
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_SETTINGS), parent, settingsWindowProc,
                              reinterpret_cast<LPARAM>(&link));
}
