// serve's outlet to an MQTT broker (Linux), opened when --mqtt is given.
#pragma once
#include <string>

#include "tools/tagwatch/serve.h"

// Adds the broker's outlet to `outlets` when the command line asks for one; EXIT_BAD_USAGE with
// `error` for a bad URL, prefix, password file or CA file, or a broker option without --mqtt.
int openMqttOutlet(ServeSite& site, site::OutletFan* outlets, std::string* error);
