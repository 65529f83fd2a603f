// The monitor panel's window side: the dialog procedure, the Win32 PanelView, the painting of
// the grid cells and of the stretched background. Everything else is MonitorPanel's.
#include "monitor/monitor_panel_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cstdio>

#include "monitor/monitor_panel.h"
#include "monitor/tagmon_resource.h"
#include "shell/main_window_win32.h"

namespace {

COLORREF colourOf(std::uint32_t rgb) {
    return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Wine's IP address control ignores WM_SETTEXT, so the address goes in as four fields.
void setIpAddress(HWND control, const char* text) {
    unsigned a, b, c, d;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) == 4 && a < 256 && b < 256 && c < 256 &&
        d < 256) {
        SendMessageA(control, IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
    } else {
        SendMessageA(control, IPM_CLEARADDRESS, 0, 0);
    }
}

class Win32PanelView : public PanelView {
  public:
    void attach(HWND dialog) { dialog_ = dialog; }

    void setText(int controlId, const char* text) override {
        HWND control = GetDlgItem(dialog_, controlId);
        if (controlId == IDC_READER_IP) {
            setIpAddress(control, text);
        } else {
            SetWindowTextA(control, text);
        }
    }
    void getText(int controlId, char* buffer, int capacity) override {
        GetWindowTextA(GetDlgItem(dialog_, controlId), buffer, capacity);
    }
    void enable(int controlId, bool enabled) override {
        EnableWindow(GetDlgItem(dialog_, controlId), enabled);
    }
    void startTimer() override { SetTimer(dialog_, PANEL_TIMER_ID, PANEL_TIMER_MS, nullptr); }
    void stopTimer() override { KillTimer(dialog_, PANEL_TIMER_ID); }
    void repaintCell(int controlId) override {
        InvalidateRect(GetDlgItem(dialog_, controlId), nullptr, FALSE);
    }

  private:
    HWND dialog_ = nullptr;
};

// What createMonitorPanel hands the dialog as its creation parameter.
struct PanelSetup {
    HINSTANCE instance;
    TagTable& table;
    ReaderConnection& connection;
};

// One panel dialog's state: its view, its logic and what it paints with. Made at
// WM_INITDIALOG, kept in the dialog's user data and deleted with the dialog.
class PanelWindow {
  public:
    explicit PanelWindow(const PanelSetup& setup);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // The dialog's start-up, with the window already reachable through the dialog's user
    // data: messages the controls send meanwhile find it.
    void init(HWND dialog);

    MonitorPanel& panel() { return panel_; }
    INT_PTR onDrawCell(const DRAWITEMSTRUCT& item);
    INT_PTR onDialogBackground(HWND dialog, HDC dc);
    INT_PTR onStaticColour(HDC dc);
    INT_PTR onButtonColour() { return reinterpret_cast<INT_PTR>(panelBrush_); }

  private:
    void loadBackground(HWND dialog);
    void createBrushes();

    HINSTANCE instance_;
    Win32PanelView view_;
    MonitorPanel panel_;
    HBITMAP backgroundBitmap_ = nullptr;
    HDC background_ = nullptr;
    int backgroundWidth_ = 0;
    int backgroundHeight_ = 0;
    HBRUSH headerBrush_ = nullptr;
    HBRUSH offlineBrush_ = nullptr;
    HBRUSH normalBrush_ = nullptr;
    HBRUSH panelBrush_ = nullptr;
};

void makeCellsOwnerDrawn(HWND dialog) {
    for (int controlId : MonitorPanel::gridCellIds) {
        HWND cell = GetDlgItem(dialog, controlId);
        SetWindowLongA(cell, GWL_STYLE, GetWindowLongA(cell, GWL_STYLE) | SS_OWNERDRAW);
    }
}

PanelWindow::PanelWindow(const PanelSetup& setup)
    : instance_(setup.instance), panel_(view_, setup.table, setup.connection) {}

void PanelWindow::init(HWND dialog) {
    loadBackground(dialog);
    initCommonControls();
    view_.attach(dialog);
    panel_.init();
    makeCellsOwnerDrawn(dialog);
    createBrushes();
}

PanelWindow::~PanelWindow() {
    DeleteDC(background_);
    DeleteObject(backgroundBitmap_);
    DeleteObject(headerBrush_);
    DeleteObject(offlineBrush_);
    DeleteObject(normalBrush_);
    DeleteObject(panelBrush_);
}

void PanelWindow::loadBackground(HWND dialog) {
    backgroundBitmap_ = LoadBitmapA(instance_, MAKEINTRESOURCEA(IDB_BACKGROUND));
    HDC dialogDc = GetDC(dialog);
    background_ = CreateCompatibleDC(dialogDc);
    ReleaseDC(dialog, dialogDc);
    SelectObject(background_, backgroundBitmap_);
    BITMAP info = {};
    GetObjectA(backgroundBitmap_, sizeof info, &info);
    backgroundWidth_ = info.bmWidth;
    backgroundHeight_ = info.bmHeight;
}

void PanelWindow::createBrushes() {
    headerBrush_ = CreateSolidBrush(colourOf(HEADER_RGB));
    offlineBrush_ = CreateSolidBrush(colourOf(OFFLINE_RGB));
    normalBrush_ = CreateSolidBrush(colourOf(NORMAL_RGB));
    panelBrush_ = CreateSolidBrush(colourOf(PANEL_RGB));
}

INT_PTR PanelWindow::onDrawCell(const DRAWITEMSTRUCT& item) {
    int cellIndex = MonitorPanel::cellIndexOf(static_cast<int>(item.CtlID));
    if (cellIndex < 0) return FALSE;
    HBRUSH brush = normalBrush_;
    switch (panel_.cellFill(cellIndex)) {
        case CELL_HEADER:
            brush = headerBrush_;
            break;
        case CELL_OFFLINE:
            brush = offlineBrush_;
            break;
        case CELL_NORMAL:
            brush = normalBrush_;
            break;
    }
    RECT rect = item.rcItem;
    FillRect(item.hDC, &rect, brush);

    char text[CELL_TEXT_CAPACITY] = {};
    GetWindowTextA(item.hwndItem, text, CELL_TEXT_CAPACITY);
    SetTextColor(item.hDC, RGB(0, 0, 0));
    SetBkMode(item.hDC, TRANSPARENT);
    DrawTextA(item.hDC, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return TRUE;
}

// The background picture is stretched over the whole panel; the null brush keeps the dialog
// manager from painting over it.
INT_PTR PanelWindow::onDialogBackground(HWND dialog, HDC dc) {
    RECT client;
    GetClientRect(dialog, &client);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, background_, 0, 0,
               backgroundWidth_, backgroundHeight_, SRCCOPY);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

INT_PTR PanelWindow::onStaticColour(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(panelBrush_);
}

INT_PTR onInitDialog(HWND dialog, LPARAM setup) {
    auto* window = new PanelWindow(*reinterpret_cast<const PanelSetup*>(setup));
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(window));
    window->init(dialog);
    return TRUE;
}

INT_PTR CALLBACK monitorPanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return onInitDialog(dialog, lParam);
    auto* window = reinterpret_cast<PanelWindow*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (!window) return FALSE;  // before WM_INITDIALOG or after WM_NCDESTROY
    switch (message) {
        case WM_COMMAND:
            // Only a press acts. Whatever else a control reports with its id (a focus change,
            // a double click) must not start, stop or send anything.
            if (HIWORD(wParam) == BN_CLICKED) window->panel().command(LOWORD(wParam));
            return TRUE;
        case WM_TIMER:
            if (wParam == PANEL_TIMER_ID) window->panel().tick();
            return TRUE;
        case WM_DRAWITEM:
            return window->onDrawCell(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        case WM_CTLCOLORDLG:
            return window->onDialogBackground(dialog, reinterpret_cast<HDC>(wParam));
        case WM_CTLCOLORSTATIC:
            return window->onStaticColour(reinterpret_cast<HDC>(wParam));
        case WM_CTLCOLORBTN:
            return window->onButtonColour();
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
        case WM_NCDESTROY:
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            delete window;
            return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND createMonitorPanel(HINSTANCE instance, HWND parent, TagTable& table,
                        ReaderConnection& connection) {
    // WM_INITDIALOG comes within this call, so the setup may live on the stack.
    PanelSetup setup{instance, table, connection};
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MONITOR_PANEL), parent,
                              monitorPanelProc, reinterpret_cast<LPARAM>(&setup));
}
