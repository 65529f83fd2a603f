// tagwatch query: answers from the site's history (where, trail, visits, export) on standard
// output. Returns the exit code: 2 for a bad time, an unknown reader or a history that does not
// exist, 3 for a store that cannot be opened or read, 6 when the output failed.
#pragma once
#include <cstdio>

#include "tools/tagwatch/tagwatch_options.h"

int runQuery(const WatchOptions& options, std::FILE* out);
