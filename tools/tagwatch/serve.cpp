/*
 * Runs the site service until a stop is requested. runServe opens the outlets, builds the place
 * feed, and makes one ReaderLink per reader, each sharing the outlets and the feed, before
 * starting the outlets. The loop runs every 10 ms: it steps each link, passes login changes to the
 * outlets, warns once per reader about a late login, and ticks the places and the outlets once a
 * second. Whether it ends by a stop or by a failed start, the beforeLinksClose hooks run first,
 * then the links close, and then the outlets finish.
 */
#include "tools/tagwatch/serve.h"

#include <chrono>
#include <cstdio>

#include "platform/thread.h"

namespace {

// How long the stop waits for the outlets to hand over what they hold.
constexpr int FINISH_GRACE_MS = 5000;

}  // namespace

int runServe(const WatchOptions& options, const std::atomic<bool>& stop) {
    std::vector<std::string> names;
    for (const SiteReader& reader : options.readers) names.push_back(reader.name);
    site::OutletFan outlets;
    ServeSite site{options, names, {}, nullptr, {}};
    std::string error;
    int opened = openOutlets(site, &outlets, &error);
    if (opened != EXIT_OK) {
        std::fprintf(stderr, "tagwatch: %s\n", error.c_str());
        return opened;
    }
    std::unique_ptr<PlaceFeed> places = makePlaceFeed(options, names, &outlets);
    site.places = places.get();
    // Link k uses names[k] and readers[k]. `names` is not changed after this point, so the
    // references the links keep to its strings stay valid.
    for (std::size_t k = 0; k < names.size(); ++k)
        site.links.push_back(std::make_unique<ReaderLink>(names[k], options.readers[k].address,
                                                          &outlets, places.get(),
                                                          static_cast<std::int32_t>(k)));
    if (!outlets.start(&error)) {
        std::fprintf(stderr, "tagwatch: %s\n", error.c_str());
        // A failed start tears down in the same order as a stop, but gives the outlets no grace.
        for (const auto& hook : site.beforeLinksClose) hook();
        site.links.clear();
        outlets.finish(0);
        return EXIT_NO_LOGIN;
    }

    // A service keeps trying for ever; it says once per reader that a login is late.
    std::vector<bool> toldNoLogin(names.size(), false);
    std::vector<bool> up(names.size(), false);
    auto nextTick = std::chrono::steady_clock::now();
    while (!stop.load()) {
        for (std::size_t k = 0; k < site.links.size(); ++k) {
            ReaderLink& link = *site.links[k];
            // A link's state is checked only when its tick ran.
            if (!link.step()) continue;
            bool isIn = link.loggedIn();
            // `up` holds the last state sent, so the outlets hear only changes, the first login
            // included.
            if (isIn != up[k]) {
                up[k] = isIn;
                outlets.linkChange(site::LinkChange{names[k].c_str(), isIn, os::localTime()});
            }
            // Example: with a 30 s limit, a reader still out 30 s after its opening is reported
            // once, and never again, even after later losses.
            if (!toldNoLogin[k] && !isIn && link.secondsSinceOpen() >= options.loginSeconds) {
                std::fprintf(stderr, "tagwatch: %s: no login within %d s, still trying\n",
                             names[k].c_str(), options.loginSeconds);
                toldNoLogin[k] = true;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            nextTick += std::chrono::seconds(1);
            // The same catch-up rule as ReaderLink::step: a stalled loop gets one tick, not a
            // burst.
            if (nextTick < now) nextTick = now + std::chrono::seconds(1);
            places->tick();
            outlets.tick();
        }
        os::sleepMs(10);
    }
    // The links go first so that nothing new arrives while the outlets hand over.
    for (const auto& hook : site.beforeLinksClose) hook();
    site.links.clear();
    // The outlets get at most FINISH_GRACE_MS to hand over what they hold.
    outlets.finish(FINISH_GRACE_MS);
    return EXIT_OK;
}
