// Several outlets as one: what the service learns goes to each in turn, in the order added.
#pragma once
#include <memory>
#include <vector>

#include "site/outlet.h"

namespace site {

class OutletFan final : public Outlet {
  public:
    // Only before the links start: the list is read without a lock.
    void add(std::unique_ptr<Outlet> outlet) { outlets_.push_back(std::move(outlet)); }
    bool empty() const { return outlets_.empty(); }

    bool start(std::string* error) override {
        for (auto& outlet : outlets_)
            if (!outlet->start(error)) return false;
        return true;
    }
    void placeEvent(const TagEvent& event) override {
        for (auto& outlet : outlets_) outlet->placeEvent(event);
    }
    void sighting(const TagEvent& event) override {
        for (auto& outlet : outlets_) outlet->sighting(event);
    }
    void linkChange(const LinkChange& change) override {
        for (auto& outlet : outlets_) outlet->linkChange(change);
    }
    void tick() override {
        for (auto& outlet : outlets_) outlet->tick();
    }
    void metrics(std::string* out) const override {
        for (const auto& outlet : outlets_) outlet->metrics(out);
    }
    void finish(int graceMs) override {
        for (auto& outlet : outlets_) outlet->finish(graceMs);
    }

  private:
    std::vector<std::unique_ptr<Outlet>> outlets_;
};

}  // namespace site
