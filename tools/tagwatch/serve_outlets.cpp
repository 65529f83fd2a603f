// The outlets of the Linux build.
#include "tools/tagwatch/serve.h"

int openOutlets(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    (void)site;
    (void)outlets;
    (void)error;
    return EXIT_OK;
}
