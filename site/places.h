// Where each tag is across the whole site: one current place per tag, a place being one station
// of one reader. A tag arrives at the first place that hears it, moves only when another place
// hears it clearly better for a few reports in a row (or when its place has fallen silent), and
// leaves when no place has heard it for a while. Pure rules: fed reports and clock readings,
// they do no I/O and allocate nothing after construction, so tests drive them with tables of
// report sequences. Not thread-safe: the caller feeds one instance from one thread at a time.
#pragma once
#include <cstdint>
#include <vector>

namespace site {

// Readers are numbered in the order the site lists them; stations as the reader reports them.
struct Place {
    std::int32_t reader;
    std::int32_t station;
};
inline bool operator==(const Place& a, const Place& b) {
    return a.reader == b.reader && a.station == b.station;
}
inline bool operator!=(const Place& a, const Place& b) {
    return !(a == b);
}

struct PlaceRules {
    std::int32_t moveMarginDb = 6;      // how much stronger the new place must hear the tag
    std::int32_t moveReports = 2;       // in this many consecutive reports from the new place
    std::int64_t moveAfterMs = 5000;    // or: the current place has been silent this long
    std::int64_t leaveAfterMs = 10000;  // no place has heard the tag this long (the monitor's
                                        // offline rule)
};

enum class PlaceEventKind { ARRIVE, MOVE, LEAVE, BATTERY_LOW, BATTERY_OK };
const char* placeEventName(PlaceEventKind kind);

constexpr std::int32_t PLACE_RSSI_NONE = -1000;

struct PlaceEvent {
    PlaceEventKind kind;
    std::uint32_t tagId;
    Place place;        // where the tag is now; for a leave, the place it left
    Place from;         // a move's old place; otherwise equal to `place`
    std::int32_t rssi;  // the strongest of the place's last three samples; PLACE_RSSI_NONE on leave
    bool lowBattery;
    std::int64_t atMs;  // the clock reading of the report or tick that decided the event
};

class PlaceSink {
  public:
    virtual void placeEvent(const PlaceEvent& event) = 0;

  protected:
    ~PlaceSink() = default;
};

// One tag as the board shows it.
struct TagPlaceRow {
    std::uint32_t tagId;
    Place place;  // current place, or the last one for a tag that has left
    bool present;
    bool lowBattery;
    std::int32_t rssi;  // strongest of the current place's last three samples
    std::int64_t lastHeardMs;
};

class Places {
  public:
    // `tagCapacity` tags are tracked at once; when all are taken, a new tag takes the record of
    // the tag that left longest ago, and with none left its reports are counted as dropped.
    Places(const PlaceRules& rules, std::int32_t tagCapacity, PlaceSink& sink);
    Places(const Places&) = delete;
    Places& operator=(const Places&) = delete;

    void report(std::uint32_t tagId, Place place, std::int32_t rssi, bool lowBattery,
                std::int64_t nowMs);
    // The leave check; call it about once a second.
    void tick(std::int64_t nowMs);

    // Every tracked tag sorted by id, present ones and those that left; `rows` is reused.
    void rows(std::vector<TagPlaceRow>* rows) const;
    std::int32_t presentCount() const { return present_; }
    std::uint64_t droppedReports() const { return dropped_; }

    // A tag is heard by a handful of places at once; more than this and the least recently
    // heard one (never the current place) is forgotten.
    static constexpr int CANDIDATES = 4;

  private:
    struct Candidate {
        Place place;
        std::int8_t rssi[3];
        std::uint8_t samples;  // valid entries of rssi, up to 3
        std::uint8_t next;     // where the next sample goes
        std::int32_t streak;   // consecutive reports that beat the current place by the margin
        std::int64_t lastHeardMs;
    };
    struct Tag {
        std::uint32_t tagId;
        bool used;
        bool present;
        bool lowBattery;
        std::int32_t candidates;
        std::int32_t current;  // index into candidate
        Candidate candidate[CANDIDATES];
        std::int64_t lastHeardMs;
        std::int32_t olderLeft;  // the list of left tags, oldest first, for reuse
        std::int32_t newerLeft;
    };

    std::int32_t findTag(std::uint32_t tagId) const;
    std::int32_t newTag(std::uint32_t tagId);
    void forgetTag(std::int32_t index);
    void unlinkLeft(std::int32_t index);
    void appendLeft(std::int32_t index);
    std::size_t slotOf(std::uint32_t tagId) const;
    Candidate& heardAt(Tag& tag, Place place, std::int32_t rssi, std::int64_t nowMs);
    void arrive(Tag& tag, Place place, std::int32_t rssi, std::int64_t nowMs);
    void moveTo(Tag& tag, std::int32_t to, std::int64_t nowMs);
    void emit(PlaceEventKind kind, const Tag& tag, Place place, Place from, std::int32_t rssi,
              std::int64_t nowMs);

    PlaceRules rules_;
    PlaceSink& sink_;
    std::vector<Tag> tags_;
    std::vector<std::int32_t> index_;  // open addressing over tag ids, -1 empty
    std::size_t indexMask_;
    std::int32_t used_ = 0;
    std::int32_t present_ = 0;
    std::int32_t oldestLeft_ = -1;
    std::int32_t newestLeft_ = -1;
    std::uint64_t dropped_ = 0;
    std::vector<std::int32_t> leaving_;  // one tick's leavers, sorted by id before they go out
};

}  // namespace site
