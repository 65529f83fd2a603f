// The tests' trace sink: records every formatted trace text so a test can tell which text a
// dropped frame or a link event produced.
#pragma once
#include <string>
#include <vector>

namespace traceCapture {

void clear();
std::vector<std::string> texts();
bool contains(const std::string& text);

}  // namespace traceCapture
