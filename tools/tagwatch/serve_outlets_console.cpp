// The Windows console build follows the readers and decides places, and keeps no outlet: the
// store, the broker and the browser belong to the Linux service.
#include "tools/tagwatch/serve.h"

int openOutlets(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    (void)site;
    (void)outlets;
    (void)error;
    return EXIT_OK;
}
