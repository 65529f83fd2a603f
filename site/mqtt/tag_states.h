// Every tag's current state as the broker keeps it (retained): its place, present or left, its
// battery, its distance and signal at that place and the time of the latest of these. Place
// events change it and are published at once; reports at the tag's place only refresh the
// signal, published at most once per interval so that a busy site does not flood the broker.
// Pure: fed events and a monotonic clock in milliseconds.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "site/tag_event.h"

namespace site::mqtt {

struct TagSnapshot {
    std::uint32_t tagId = 0;
    const char* reader = "";  // the place, or the place left
    std::int32_t station = 0;
    bool present = false;
    bool lowBattery = false;
    std::int32_t rssi = RSSI_NONE;
    std::int32_t distance = DISTANCE_OFFLINE;
    std::int32_t distanceCalibrated = DISTANCE_UNCALIBRATED;
    std::int32_t distanceError = DISTANCE_UNCALIBRATED;
    os::LocalTime time{};
};

class TagStates {
  public:
    // Room for `capacity` tags; beyond it the longest-gone tag that has left is forgotten.
    explicit TagStates(std::size_t capacity);

    // An arrive, move, leave or battery change: the state to publish now.
    void placeEvent(const TagEvent& event, std::int64_t nowMs);
    // A report; true when it came from the tag's place and refreshed its signal.
    bool sighting(const TagEvent& event);
    // The tags refreshed since their state was last handed out, handed out `intervalMs` or
    // more ago; each is marked handed out at `nowMs`.
    void due(std::int64_t nowMs, std::int64_t intervalMs, std::vector<std::uint32_t>* tags);
    // Every tag known, for a broker that may have lost what it retained.
    void all(std::vector<std::uint32_t>* tags) const;
    bool find(std::uint32_t tagId, TagSnapshot* state) const;
    std::size_t size() const { return tags_.size(); }

  private:
    struct Entry {
        TagSnapshot state;
        std::int64_t handedOutMs = 0;
        bool refreshed = false;
    };
    void forgetOneGone();

    std::size_t capacity_;
    std::unordered_map<std::uint32_t, Entry> tags_;
};

// The retained JSON of a tag: tag_id, present, reader, station, rssi, distance_cm,
// distance_calibrated_cm, distance_error_cm, low_battery, time (ISO 8601 with its UTC offset);
// signal and distances are null once the tag has left or where there is none.
nlohmann::json tagStateJson(const TagSnapshot& state);

}  // namespace site::mqtt
