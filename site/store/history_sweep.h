// Visits and tag counts per place, built the same way by every back end from two things a store
// answers quickly: where each tag was at the span's start, and the place events within it in
// order. One sweep, so a file and a database give the same answers by construction.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "site/history.h"

namespace site {
namespace store {

bool placeMatches(const PlaceFilter& filter, const std::string& reader, std::int32_t station);

// A tag present at the span's start, with the time it arrived at that place.
struct Presence {
    PlaceRecord at;
    std::int64_t arrivedMs = 0;
};

// Follows the tags at the filtered places through the span's events (in order, all after
// `fromMs`, none after `toMs`).
class VisitSweep {
  public:
    VisitSweep(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs);
    void present(const Presence& presence);
    void event(const PlaceRecord& event);
    // Every visit by arrival (then tag id). Those still open at the span's end get their real
    // leaving time from `leftAfter(tagId)` (STILL_THERE when the tag has not left yet).
    template <typename LeftAfter>
    std::vector<Visit> finish(LeftAfter leftAfter) {
        for (auto& open : open_) {
            open.second.leftMs = leftAfter(open.first);
            done_.push_back(open.second);
        }
        open_.clear();
        return settled();
    }

  private:
    void close(std::uint32_t tagId, std::int64_t atMs);
    std::vector<Visit> settled();

    PlaceFilter filter_;
    std::int64_t fromMs_;
    std::int64_t toMs_;
    std::map<std::uint32_t, Visit> open_;
    std::vector<Visit> done_;
};

// Tags per place at fromMs, fromMs + stepMs, ... up to toMs. Every place that held a tag at one
// of those moments gets a row at each of them (zero included), so a chart's lines are whole.
class CountSweep {
  public:
    // False (with `error`) when the span holds more steps than a chart can use.
    static bool check(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                      std::string* error);
    CountSweep(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs);
    void present(const PlaceRecord& at);
    void event(const PlaceRecord& event);
    std::vector<PlaceCount> finish();

  private:
    using Place = std::pair<std::string, std::int32_t>;
    void countUpTo(std::int64_t timeMs);

    std::int64_t nextMs_;
    std::int64_t toMs_;
    std::int64_t stepMs_;
    std::map<std::uint32_t, Place> where_;
    std::vector<std::pair<std::int64_t, std::map<Place, std::int32_t>>> steps_;
};

constexpr std::int64_t COUNT_STEPS_MAX = 100000;

}  // namespace store
}  // namespace site
