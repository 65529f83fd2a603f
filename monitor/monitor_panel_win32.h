// The monitor panel's window side as the shell sees it.
#pragma once
#include <windows.h>

// Dialog procedure of the monitor panel (template 131), a modeless child of the main window.
INT_PTR CALLBACK monitorPanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
