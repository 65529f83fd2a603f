// The Windows console build keeps no history: the store belongs to the Linux service.
#include <cstdio>

#include "tools/tagwatch/query.h"

int runQuery(const WatchOptions& options, std::FILE* out) {
    (void)options;
    (void)out;
    std::fprintf(stderr,
                 "tagwatch: query: this build keeps no history; query the Linux service's "
                 "store (tagwatch serve --db) from there\n");
    return EXIT_BAD_USAGE;
}
