// The Windows console build follows the readers and decides places, and keeps no outlet: the
// store, the broker and the browser belong to the Linux service.
#include "tools/tagwatch/serve.h"

int openOutlets(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    (void)outlets;
    if (!site.options.httpAddress.empty()) {
        *error = "--http: the browser is served by the Linux build of tagwatch only";
        return EXIT_BAD_USAGE;
    }
    if (!site.options.db.empty()) {
        *error =
            "--db: this build keeps no history; record with the Linux service "
            "(tagwatch serve --db) instead";
        return EXIT_BAD_USAGE;
    }
    return EXIT_OK;
}
