// tagwatch serve: the site as a service. Follows every reader for ever, decides where each tag
// is, and hands what happens to its outlets (the store, the broker, the browser) until stopped.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "site/outlet_fan.h"
#include "tools/tagwatch/place_feed.h"
#include "tools/tagwatch/reader_link.h"
#include "tools/tagwatch/tagwatch_options.h"

// What an outlet may look at while the service runs. The links are made after the outlets
// open (they feed them from their first frame), so an outlet uses them from its start() on.
struct ServeSite {
    const WatchOptions& options;
    const std::vector<std::string>& names;  // the readers' names, in the links' order
    std::vector<std::unique_ptr<ReaderLink>> links;
    PlaceFeed* places = nullptr;
    // Run at the stop before the links close: an outlet that sends through them stops here.
    std::vector<std::function<void()>> beforeLinksClose;
};

// Adds to `outlets` what the command line asks for; on failure says why in `error` and returns
// the exit code (EXIT_BAD_USAGE for what the command line got wrong, EXIT_NO_LOGIN for a part
// that cannot be reached or opened).
int openOutlets(ServeSite& site, site::OutletFan* outlets, std::string* error);

// Runs until `stop`; returns the exit code.
int runServe(const WatchOptions& options, const std::atomic<bool>& stop);
