// serve's outlet to browsers (Linux), opened when --http is given: the page, the API, the event
// stream and the metrics, with the history's questions when --db records one.
#pragma once
#include <string>

#include "tools/tagwatch/serve.h"

// Adds the browser's outlet to `outlets` when the command line asks for one; EXIT_BAD_USAGE
// with `error` for a token file that cannot be read.
int openBrowserOutlet(ServeSite& site, site::OutletFan* outlets, std::string* error);
