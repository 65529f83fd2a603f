// The trace sink: protocol events are described here in printf style. Shipped programs
// discard the texts; the tests link a capturing sink instead (tests/unit/trace_capture.cpp).
#pragma once

void trace(const char* format, ...);
