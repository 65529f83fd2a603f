/*
 * Replays the place history to answer visit and per-place count questions. A caller first feeds
 * the tags present at the span's start, then each place event in time order, then calls finish.
 * VisitSweep keeps at most one open visit per tag and moves it to a done list when the tag leaves
 * or moves, clipping durations to the span at the end. CountSweep keeps each tag's current place
 * and snapshots the counts at every step time passed before applying the next event. finish then
 * emits a full time-by-place grid.
 */
#include "site/store/history_sweep.h"

#include <algorithm>
#include <set>

namespace site {
namespace store {

bool placeMatches(const PlaceFilter& filter, const std::string& reader, std::int32_t station) {
    // An empty reader and NO_STATION act as wildcards.
    if (!filter.reader.empty() && filter.reader != reader) return false;
    return filter.station == NO_STATION || filter.station == station;
}

VisitSweep::VisitSweep(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs)
    : filter_(filter), fromMs_(fromMs), toMs_(toMs) {}

void VisitSweep::present(const Presence& presence) {
    const PlaceRecord& at = presence.at;
    // A tag whose last event was a leave, or that is at a place outside the filter, starts no
    // visit.
    if (at.event == "leave" || !placeMatches(filter_, at.reader, at.station)) return;
    Visit visit;
    visit.tagId = at.tagId;
    visit.reader = at.reader;
    visit.station = at.station;
    visit.arrivedMs = presence.arrivedMs;
    open_[at.tagId] = visit;
}

// A no-op for a tag with no open visit.
void VisitSweep::close(std::uint32_t tagId, std::int64_t atMs) {
    auto open = open_.find(tagId);
    if (open == open_.end()) return;
    open->second.leftMs = atMs;
    done_.push_back(open->second);
    open_.erase(open);
}

void VisitSweep::event(const PlaceRecord& event) {
    // Battery events say nothing about place, so they neither open nor close a visit.
    if (event.event == "battery_low" || event.event == "battery_ok") return;
    auto open = open_.find(event.tagId);
    bool here = event.event != "leave" && placeMatches(filter_, event.reader, event.station);
    // A tag heard afresh at the place it was at (the service restarted in between) stays.
    if (open != open_.end() && here && event.event == "arrive" &&
        open->second.reader == event.reader && open->second.station == event.station)
        return;
    // Any other event ends the open visit at the event's time; if the event puts the tag at a
    // matching place, a new visit starts there.
    close(event.tagId, event.timeMs);
    if (!here) return;
    Visit visit;
    visit.tagId = event.tagId;
    visit.reader = event.reader;
    visit.station = event.station;
    visit.arrivedMs = event.timeMs;
    open_[event.tagId] = visit;
}

std::vector<Visit> VisitSweep::settled() {
    for (Visit& visit : done_) {
        // Seconds count only the part inside the span. For example, arrival 600 s before fromMs
        // and leaving 1800 s after it count 1800; an open visit runs to toMs.
        std::int64_t start = std::max(visit.arrivedMs, fromMs_);
        std::int64_t end = visit.leftMs == STILL_THERE ? toMs_ : std::min(visit.leftMs, toMs_);
        visit.seconds = end > start ? (end - start) / 1000 : 0;
    }
    std::sort(done_.begin(), done_.end(), [](const Visit& a, const Visit& b) {
        // Ties on arrival are broken by tag, reader and station, so the order does not depend on
        // map or push order.
        return std::tie(a.arrivedMs, a.tagId, a.reader, a.station) <
               std::tie(b.arrivedMs, b.tagId, b.reader, b.station);
    });
    std::vector<Visit> result;
    // Swapping empties done_, so a second call returns nothing.
    result.swap(done_);
    return result;
}

bool CountSweep::check(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                       std::string* error) {
    if (stepMs <= 0 || toMs < fromMs) {
        *error = "the step must be positive and the span must not end before it starts";
        return false;
    }
    // Steps are inclusive of both ends: 0 to 10000 by 5000 is 3 steps, and the limit is on that
    // count.
    if ((toMs - fromMs) / stepMs + 1 > COUNT_STEPS_MAX) {
        *error = "too many steps in the span (at most " + std::to_string(COUNT_STEPS_MAX) + ")";
        return false;
    }
    return true;
}

CountSweep::CountSweep(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs)
    : nextMs_(fromMs), toMs_(toMs), stepMs_(stepMs) {}

void CountSweep::present(const PlaceRecord& at) {
    // A tag whose last event was a leave is not placed anywhere at the start.
    if (at.event != "leave") where_[at.tagId] = Place(at.reader, at.station);
}

void CountSweep::countUpTo(std::int64_t timeMs) {
    // Each pending step time strictly before timeMs is recorded as a snapshot of every tag's
    // place; nextMs_ stops advancing past toMs_.
    while (nextMs_ <= toMs_ && nextMs_ < timeMs) {
        std::map<Place, std::int32_t> counts;
        for (const auto& tag : where_) ++counts[tag.second];
        steps_.emplace_back(nextMs_, std::move(counts));
        nextMs_ += stepMs_;
    }
}

void CountSweep::event(const PlaceRecord& event) {
    // The steps before the event; one at the event's own moment counts it, as where() at that
    // moment does, so it waits for the next later event.
    countUpTo(event.timeMs);
    if (event.event == "leave")
        where_.erase(event.tagId);
    else
        where_[event.tagId] = Place(event.reader, event.station);
}

std::vector<PlaceCount> CountSweep::finish() {
    // toMs_ + 1 lets the step exactly at toMs_ be taken after all events.
    countUpTo(toMs_ + 1);
    // Only places counted above zero at some step can appear, since a snapshot holds only places
    // with tags.
    std::set<Place> places;
    for (const auto& step : steps_)
        for (const auto& place : step.second) places.insert(place.first);
    std::vector<PlaceCount> rows;
    for (const auto& step : steps_) {
        for (const Place& place : places) {
            auto found = step.second.find(place);
            PlaceCount row;
            row.timeMs = step.first;
            row.reader = place.first;
            row.station = place.second;
            // A place empty at a step gets an explicit zero row; rows come out by step time, then
            // place order.
            row.tags = found == step.second.end() ? 0 : found->second;
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace store
}  // namespace site
