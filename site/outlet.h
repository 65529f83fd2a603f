// What `serve` hands to each of its outside parts (the store, the broker, the browser) as it
// happens. The calls come from the reader links' receive threads and the ticking thread, some
// under the places' lock: an outlet never blocks in them. It queues what it must do and does it
// on a thread of its own, dropping and counting when that thread cannot keep up.
#pragma once
#include <string>

#include "platform/clock.h"
#include "site/tag_event.h"

namespace site {

struct LinkChange {
    const char* reader;  // the site's reader list outlives every change
    bool loggedIn;       // false: the link was lost
    os::LocalTime time;
};

class Outlet {
  public:
    virtual ~Outlet() = default;

    // Once the reader links exist, before anything is handed over: a server starts listening
    // here.
    virtual bool start(std::string* error) {
        (void)error;
        return true;
    }
    // An arrival, a move, a leave or a battery change of a tag.
    virtual void placeEvent(const TagEvent& event) { (void)event; }
    // Every tag report, with the table's estimate of its distance and strongest signal.
    virtual void sighting(const TagEvent& event) { (void)event; }
    virtual void linkChange(const LinkChange& change) { (void)change; }
    // Once a second from the main loop: time to report drops, retry, publish what is due.
    virtual void tick() {}
    // Appends the outlet's figures in Prometheus' text format, "# HELP"/"# TYPE" lines included.
    virtual void metrics(std::string* out) const { (void)out; }
    // Once, at the stop: hands over what is queued, waiting at most `graceMs`.
    virtual void finish(int graceMs) { (void)graceMs; }
};

}  // namespace site
