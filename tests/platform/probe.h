// What the platform contract tests do to the system from outside the service under test, made
// by each system's own calls (probe_posix.cpp, probe_win32.cpp).
#pragma once
#include <string>
#include <vector>

namespace probe {

// The ways the system asks a console program to stop that a program can make of itself.
struct StopRequest {
    const char* name;
    bool (*send)();  // false when the system refused to make the request
};
std::vector<StopRequest> stopRequests();

// Writes to a pipe whose reading end is closed; true when the write failed and the process
// lives on.
bool writeToClosedPipeFails();

// `utf8` in the system's own text encoding; false when that encoding cannot carry it.
bool systemText(const std::string& utf8, std::string* text);

}  // namespace probe
