// watch's lines as an outlet: the events it prints go into its bounded queue, the sightings or
// the place events as the command line asked.
#pragma once
#include "site/event_queue.h"
#include "site/outlet.h"

namespace site {

class QueueOutlet final : public Outlet {
  public:
    QueueOutlet(EventQueue& queue, bool sightings, bool places)
        : queue_(queue), sightings_(sightings), places_(places) {}

    void placeEvent(const TagEvent& event) override {
        if (places_) queue_.push(event);
    }
    void sighting(const TagEvent& event) override {
        if (sightings_) queue_.push(event);
    }

  private:
    EventQueue& queue_;
    bool sightings_;
    bool places_;
};

}  // namespace site
