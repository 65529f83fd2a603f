// What the application shell shares with the panel's window side.
#pragma once
#include <windows.h>

// The module instance, stored before the main window exists; resources load through it.
extern HINSTANCE appInstance;

// Registers the common-control classes the panel uses (the Win95 set); the result of
// InitCommonControlsEx.
BOOL initCommonControls();
