// The outlets of the Linux build.
#include "tools/tagwatch/serve.h"
#include "tools/tagwatch/serve_mqtt.h"

int openOutlets(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    int opened = openMqttOutlet(site, outlets, error);
    if (opened != EXIT_OK) return opened;
    return EXIT_OK;
}
