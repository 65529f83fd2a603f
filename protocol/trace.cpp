#include "protocol/trace.h"

// No text reaches the operator: the program keeps quiet about dropped frames and link events.
void trace(const char*, ...) {}
