// The tests' trace sink: records every formatted trace text so a test can tell which text a
// dropped frame or a link event produced.
#pragma once
#include <string>
#include <vector>

namespace traceCapture {

// Starts a fresh capture: sets the capturing sink (from then on for the whole process) and
// forgets the texts recorded so far.
void clear();
std::vector<std::string> texts();
bool contains(const std::string& text);

}  // namespace traceCapture
