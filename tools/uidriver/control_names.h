// The names scripts give controls by: the constants of the window tests' headers
// (tests/ui/tagmon_window.h, tests/ui/readercfg_window.h), so a script says START_BUTTON or
// ROW3.TAG_ID where it would otherwise carry a bare number.
#pragma once
#include <string>
#include <vector>

namespace uidriver {

// The id of the control called `name` in the window of class `windowClass` (a number is taken
// as it is); false if the name means nothing there.
bool findControlId(const std::string& windowClass, const std::string& name, int* id);

// Every name known for the window of that class, in the headers' order.
std::vector<std::string> controlNames(const std::string& windowClass);

}  // namespace uidriver
