/*
 * Keeps one Entry per tag in a hash map. placeEvent replaces the snapshot and stamps when it was
 * handed out; sighting only refreshes the signal fields of a present tag and marks it refreshed.
 * due() collects the refreshed entries whose last hand-out is at least an interval old.
 * tagStateJson renders a snapshot, turning absent values into null.
 */
#include "site/mqtt/tag_states.h"

#include <cstring>

#include "protocol/tag_state.h"

namespace site::mqtt {

TagStates::TagStates(std::size_t capacity) : capacity_(capacity) {
    tags_.reserve(capacity);
}

// Only when full, so at most once per new tag beyond the capacity: a scan is cheap next to
// the reports that brought that many tags.
void TagStates::forgetOneGone() {
    // Picks the tag that is not present with the smallest handedOutMs. When every tag is present,
    // nothing is erased and the new tag is added anyway.
    auto oldest = tags_.end();
    for (auto it = tags_.begin(); it != tags_.end(); ++it) {
        if (it->second.state.present) continue;
        if (oldest == tags_.end() || it->second.handedOutMs < oldest->second.handedOutMs)
            oldest = it;
    }
    if (oldest != tags_.end()) tags_.erase(oldest);
}

void TagStates::placeEvent(const TagEvent& event, std::int64_t nowMs) {
    auto found = tags_.find(event.tagId);
    if (found == tags_.end()) {
        if (tags_.size() >= capacity_) forgetOneGone();
        found = tags_.emplace(event.tagId, Entry{}).first;
    }
    Entry& entry = found->second;
    TagSnapshot& state = entry.state;
    state.tagId = event.tagId;
    state.reader = event.reader;
    state.station = event.station;
    // Any kind other than LEAVE counts as present.
    state.present = event.kind != EventKind::LEAVE;
    state.lowBattery = ::TagState::isLowBattery(event.state);
    // After a leave, signal and distances take their "none" values, so the JSON shows null for
    // them.
    state.rssi = state.present ? event.rssi : RSSI_NONE;
    state.distance = state.present ? event.distance : DISTANCE_OFFLINE;
    state.distanceCalibrated = state.present ? event.distanceCalibrated : DISTANCE_UNCALIBRATED;
    state.distanceError = state.present ? event.distanceError : DISTANCE_UNCALIBRATED;
    state.time = event.time;
    entry.handedOutMs = nowMs;
    // The whole state is about to go out, so due() skips this tag until a new sighting refreshes
    // it.
    entry.refreshed = false;
}

bool TagStates::sighting(const TagEvent& event) {
    auto found = tags_.find(event.tagId);
    if (found == tags_.end()) return false;
    Entry& entry = found->second;
    TagSnapshot& state = entry.state;
    // Another place's signal says nothing about the distance to this one.
    if (!state.present || state.station != event.station ||
        std::strcmp(state.reader, event.reader) != 0)
        return false;
    state.rssi = event.rssi;
    state.distance = event.distance;
    state.distanceCalibrated = event.distanceCalibrated;
    state.distanceError = event.distanceError;
    state.time = event.time;
    entry.refreshed = true;
    return true;
}

void TagStates::due(std::int64_t nowMs, std::int64_t intervalMs, std::vector<std::uint32_t>* tags) {
    for (auto& [tagId, entry] : tags_) {
        // Example: interval 10000 ms, handed out at 3000 and since refreshed: at 12000 it still
        // waits; at 13000 it is listed and stamped 13000.
        if (!entry.refreshed || nowMs - entry.handedOutMs < intervalMs) continue;
        entry.refreshed = false;
        entry.handedOutMs = nowMs;
        tags->push_back(tagId);
    }
}

void TagStates::all(std::vector<std::uint32_t>* tags) const {
    // Order follows the unordered map, not tag id.
    for (const auto& tag : tags_) tags->push_back(tag.first);
}

bool TagStates::find(std::uint32_t tagId, TagSnapshot* state) const {
    auto found = tags_.find(tagId);
    if (found == tags_.end()) return false;
    *state = found->second.state;
    return true;
}

namespace {

nlohmann::json optional(std::int32_t value, bool present) {
    return present ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json tagStateJson(const TagSnapshot& state) {
    char time[ZONED_TIME_TEXT_SIZE];
    formatZonedTime(state.time, time);
    // The calibrated distance and its error share one condition, so both are null together.
    bool calibrated = state.present && state.distanceCalibrated != DISTANCE_UNCALIBRATED;
    return nlohmann::json{
        {"tag_id", state.tagId},
        {"present", state.present},
        {"reader", state.reader},
        {"station", state.station},
        {"rssi", optional(state.rssi, state.present && state.rssi != RSSI_NONE)},
        {"distance_cm",
         optional(state.distance, state.present && state.distance != DISTANCE_OFFLINE)},
        {"distance_calibrated_cm", optional(state.distanceCalibrated, calibrated)},
        {"distance_error_cm", optional(state.distanceError, calibrated)},
        {"low_battery", state.lowBattery},
        {"time", time},
    };
}

}  // namespace site::mqtt
