// What readercfg's shell needs from the settings dialog's window side.
#pragma once
#include <windows.h>

// Dialog procedure of the settings dialog (template 129), a modeless child of the main window.
INT_PTR CALLBACK settingsWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
