/*
 * Wraps the place rules for tagwatch. Reports from every reader thread and the once-a-second tick
 * enter under mutex_, timed by a steady clock started at construction. While that lock is held,
 * the rules call back into placeEvent, which turns each decision into a TagEvent named by reader,
 * adds the calibrated distance when a calibration is set, and hands the event to the outlet.
 * Reader indexes are positions in the names list given at construction.
 */
#include "tools/tagwatch/place_feed.h"

#include "protocol/tag_state.h"
#include "tags/tag_table.h"
#include "tools/tagwatch/calibrated_distances.h"

// places_ gets *this as its sink, which is how the rules reach placeEvent.
PlaceFeed::PlaceFeed(const site::PlaceRules& rules, std::int32_t tagCapacity,
                     const std::vector<std::string>& readerNames, site::Outlet* outlet,
                     const CalibratedDistances* calibration)
    : names_(readerNames),
      outlet_(outlet),
      calibration_(calibration),
      start_(std::chrono::steady_clock::now()),
      places_(rules, tagCapacity, *this) {}

// The rules' clock is monotonic: a wall clock set back or forward must not move tags.
std::int64_t PlaceFeed::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void PlaceFeed::report(std::int32_t reader, const ReaderCodec::TagReportFields& report) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A place is the pair of reader index and the report's station. The low-battery flag comes
    // from the report's state byte.
    places_.report(report.tagId, site::Place{reader, report.station}, report.rssi,
                   TagState::isLowBattery(report.state), nowMs());
}

void PlaceFeed::tick() {
    std::lock_guard<std::mutex> hold(mutex_);
    places_.tick(nowMs());
}

void PlaceFeed::rows(std::vector<site::TagPlaceRow>* rows) {
    std::lock_guard<std::mutex> hold(mutex_);
    places_.rows(rows);
}

std::uint64_t PlaceFeed::droppedReports() {
    std::lock_guard<std::mutex> hold(mutex_);
    return places_.droppedReports();
}

// There is no bounds check, so reader must index names_, as every place built by report() does.
const std::string& PlaceFeed::readerName(std::int32_t reader) const {
    return names_[static_cast<std::size_t>(reader)];
}

namespace {

// BATTERY_OK falls out of the switch to the final return, so every kind maps to an event kind.
EventKind kindOf(site::PlaceEventKind kind) {
    switch (kind) {
        case site::PlaceEventKind::ARRIVE:
            return EventKind::ARRIVE;
        case site::PlaceEventKind::MOVE:
            return EventKind::MOVE;
        case site::PlaceEventKind::LEAVE:
            return EventKind::LEAVE;
        case site::PlaceEventKind::BATTERY_LOW:
            return EventKind::BATTERY_LOW;
        case site::PlaceEventKind::BATTERY_OK:
            break;
    }
    return EventKind::BATTERY_OK;
}

}  // namespace

// Called by the rules under the feed's lock; outlets never wait.
void PlaceFeed::placeEvent(const site::PlaceEvent& place) {
    if (!outlet_) return;
    TagEvent event{};
    event.kind = kindOf(place.kind);
    event.time = os::localTime();
    event.tagId = place.tagId;
    event.station = place.place.station;
    // This is the c_str() of a names_ entry, valid while the caller's names vector lives and is
    // unchanged.
    event.reader = readerName(place.place.reader).c_str();
    event.state = place.lowBattery ? STATE_LOW_BATTERY : 0;
    // A place event with no heard signal carries RSSI_NONE and DISTANCE_OFFLINE, the way the
    // monitor shows an offline tag.
    bool heard = place.rssi != site::PLACE_RSSI_NONE;
    event.rssi = heard ? place.rssi : RSSI_NONE;
    event.distance = heard ? distanceForRssi(place.rssi) : DISTANCE_OFFLINE;
    if (place.kind == site::PlaceEventKind::MOVE) {
        event.fromReader = readerName(place.from.reader).c_str();
        event.fromStation = place.from.station;
    }
    // This runs after the monitor's distance is set, because fill skips events marked
    // DISTANCE_OFFLINE. fill takes the calibration's own lock inside this feed's lock. The
    // calibration never calls out while holding its lock, so the two locks cannot be taken in
    // reverse order.
    if (calibration_) calibration_->fill(place.place.reader, &event);
    outlet_->placeEvent(event);
}

std::unique_ptr<PlaceFeed> makePlaceFeed(const WatchOptions& options,
                                         const std::vector<std::string>& names,
                                         site::Outlet* outlet,
                                         const CalibratedDistances* calibration) {
    site::PlaceRules rules;
    rules.moveMarginDb = options.moveMarginDb;
    rules.moveReports = options.moveReports;
    // The seconds are widened to 64 bits before multiplying, so large counts do not overflow int:
    // 5 seconds gives 5000 ms.
    rules.moveAfterMs = static_cast<std::int64_t>(options.moveAfterSeconds) * 1000;
    rules.leaveAfterMs = static_cast<std::int64_t>(OFFLINE_COUNTDOWN) * 1000;
    // Every tag of every reader's table, as many as the tables can hold between them.
    auto capacity = static_cast<std::int32_t>(names.size()) * TAG_CAPACITY;
    return std::make_unique<PlaceFeed>(rules, capacity, names, outlet, calibration);
}
