// What readercfg's shell needs from the settings dialog's window side.
#pragma once
#include <windows.h>

class SettingsLink;

// Makes the settings dialog (template 129) as a modeless child of `parent`, over `link`, which
// must outlive it. The link reaches the dialog as its creation parameter; the dialog's own
// state is made then and goes with the dialog.
HWND createSettingsWindow(HINSTANCE instance, HWND parent, SettingsLink& link);
