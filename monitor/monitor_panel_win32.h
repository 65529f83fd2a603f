// The monitor panel's window side as the shell sees it.
#pragma once
#include <windows.h>

class ReaderConnection;
class TagTable;

// Makes the monitor panel (template 131) as a modeless child of `parent`, over `table` and the
// `connection` that fills it; both must outlive the panel. They reach the dialog as its
// creation parameter; the panel's own state is made then and goes with the dialog.
HWND createMonitorPanel(HINSTANCE instance, HWND parent, TagTable& table,
                        ReaderConnection& connection);
