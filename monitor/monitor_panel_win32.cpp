// The monitor panel's window side: the dialog procedure, the Win32 PanelView, the painting of
// the grid cells and of the stretched background. Everything else is MonitorPanel's.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cstdio>

#include "monitor/monitor_panel.h"
#include "monitor/monitor_panel_win32.h"
#include "monitor/resource.h"
#include "monitor/shell_win32.h"

namespace {

struct Background {
    HDC surface = nullptr;
    int width = 0;
    int height = 0;
};

// Created once at start-up and kept for the life of the process.
Background background;
HBRUSH headerBrush, offlineBrush, normalBrush, panelBrush;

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

Win32PanelView panelView;

void loadBackground(HWND dialog) {
    HBITMAP bitmap = LoadBitmapA(appInstance, MAKEINTRESOURCEA(IDB_BACKGROUND));
    HDC dialogDc = GetDC(dialog);
    background.surface = CreateCompatibleDC(dialogDc);
    ReleaseDC(dialog, dialogDc);
    SelectObject(background.surface, bitmap);
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    background.width = info.bmWidth;
    background.height = info.bmHeight;
}

void makeCellsOwnerDrawn(HWND dialog) {
    for (int controlId : MonitorPanel::gridCellIds) {
        HWND cell = GetDlgItem(dialog, controlId);
        SetWindowLongA(cell, GWL_STYLE, GetWindowLongA(cell, GWL_STYLE) | SS_OWNERDRAW);
    }
}

void createBrushes() {
    headerBrush = CreateSolidBrush(colourOf(HEADER_RGB));
    offlineBrush = CreateSolidBrush(colourOf(OFFLINE_RGB));
    normalBrush = CreateSolidBrush(colourOf(NORMAL_RGB));
    panelBrush = CreateSolidBrush(colourOf(PANEL_RGB));
}

INT_PTR onInitDialog(HWND dialog) {
    loadBackground(dialog);
    initCommonControls();
    panelView.attach(dialog);
    MonitorPanel::init(panelView);
    makeCellsOwnerDrawn(dialog);
    createBrushes();
    return TRUE;
}

INT_PTR onDrawCell(const DRAWITEMSTRUCT& item) {
    int cellIndex = MonitorPanel::cellIndexOf(static_cast<int>(item.CtlID));
    if (cellIndex < 0) return FALSE;
    HBRUSH brush = normalBrush;
    switch (MonitorPanel::cellFill(cellIndex)) {
        case CELL_HEADER:
            brush = headerBrush;
            break;
        case CELL_OFFLINE:
            brush = offlineBrush;
            break;
        case CELL_NORMAL:
            brush = normalBrush;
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
INT_PTR onDialogBackground(HWND dialog, HDC dc) {
    RECT client;
    GetClientRect(dialog, &client);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, background.surface,
               0, 0, background.width, background.height, SRCCOPY);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

INT_PTR onStaticColour(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(panelBrush);
}

}  // namespace

INT_PTR CALLBACK monitorPanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return onInitDialog(dialog);
        case WM_COMMAND:
            // Only a press acts. Whatever else a control reports with its id (a focus change,
            // a double click) must not start, stop or send anything.
            if (HIWORD(wParam) == BN_CLICKED) MonitorPanel::command(LOWORD(wParam));
            return TRUE;
        case WM_TIMER:
            if (wParam == PANEL_TIMER_ID) MonitorPanel::tick();
            return TRUE;
        case WM_DRAWITEM:
            return onDrawCell(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        case WM_CTLCOLORDLG:
            return onDialogBackground(dialog, reinterpret_cast<HDC>(wParam));
        case WM_CTLCOLORSTATIC:
            return onStaticColour(reinterpret_cast<HDC>(wParam));
        case WM_CTLCOLORBTN:
            return reinterpret_cast<INT_PTR>(panelBrush);
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
    }
    return FALSE;
}
