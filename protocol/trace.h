// The trace sink: protocol events are described here in printf style. No text reaches the
// operator: until a sink is set the texts are discarded, as in the shipped programs. A test
// (or a diagnostic build) sets a sink at run time to see them.
#pragma once
#include <cstdarg>

void trace(const char* format, ...);

// Receives each trace call's format and arguments.
using TraceSink = void (*)(const char* format, va_list args);
// A null sink restores the silent default. Safe while other threads trace.
void setTraceSink(TraceSink sink);
