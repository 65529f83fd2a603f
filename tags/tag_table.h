// The monitor's table of every tag seen since monitoring last started, keyed by (tag id,
// station), sorted by tag id, aged once a second. Its storage is fixed when it is made: one
// receive thread fills it, the user-interface thread ages and reads it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/lock.h"
#include "protocol/tag_state.h"
#include "tags/variant.h"

constexpr int TAG_CAPACITY = Variant::TAG_CAPACITY;

constexpr std::int32_t DISTANCE_OFFLINE = 0xFFFF;
constexpr std::int32_t OFFLINE_COUNTDOWN = 10;  // seconds of silence before a tag is offline

struct TagRecord {
    std::uint32_t tagId;
    std::int32_t station;
    std::uint8_t state;  // bit 0 low battery; bits 5..7 extra byte count
    std::int8_t rssi[3];
    std::uint8_t position;  // where the next RSSI sample goes
    std::uint8_t filling;   // 1 until the ring has wrapped: only rssi[0..position-1] valid
    std::uint8_t extra[TAG_EXTRA_MAX];
    std::int32_t onlineSeconds;
    std::int32_t countdown;  // 0 = offline
    std::int32_t activeCount;
};

struct TagRowView {
    std::int32_t index;
    std::int32_t station;
    std::uint32_t tagId;
    std::uint8_t state;
    std::uint8_t extra[TAG_EXTRA_MAX];
    std::int32_t distance;  // centimetres or DISTANCE_OFFLINE
    std::int32_t activeCount;
    std::int32_t strongestRssi;  // the sample the distance comes from, or RSSI_NONE offline
};

constexpr std::int32_t RSSI_NONE = -1000;

class TagTable {
  public:
    // An empty, halted table with room for `capacity` records, all allocated here.
    explicit TagTable(std::int32_t capacity = TAG_CAPACITY);
    TagTable(const TagTable&) = delete;
    TagTable& operator=(const TagTable&) = delete;

    // Empties the table and starts ageing. In the full build the search of an upsert runs
    // unlocked, so a running table is halted, and its receive thread ended, before a restart;
    // the lite build holds the lock over the search and may be restarted under a flood.
    void restart();
    void halt();  // stops ageing; the records stay for paging

    // One tag report, from the receive thread. `extra` points at `extraCount` bytes (at most 7
    // are copied) that the caller may reuse as soon as this returns. Reports that arrive while
    // the table is halted (before the restart of a new run) are dropped.
    void upsert(std::uint32_t tagId, std::int32_t station, std::uint8_t state, std::int8_t rssi,
                const std::uint8_t* extra, std::int32_t extraCount);

    // The once-a-second ageing pass; false when the table is halted.
    bool age();

    // A copy of record `index` (0 <= index < count()) with its distance estimate.
    TagRowView rowView(std::int32_t index) const;
    // Copies of up to `rows` records from `first` on, all taken under one hold of the lock, so
    // they show the table at one moment even while the receive thread inserts. Returns how
    // many were copied: fewer than `rows` at the end of the table, 0 from a `first` outside it.
    std::int32_t rowViews(std::int32_t first, std::int32_t rows, TagRowView* views) const;

    // The row of (tagId, station), if the table holds it.
    bool findRow(std::uint32_t tagId, std::int32_t station, TagRowView* view) const;
    // Centimetres from the strongest of the valid RSSI samples; the caller holds the lock.
    std::int32_t distanceCm(std::int32_t index) const;

    std::int32_t count() const;
    std::int32_t offlineCount() const;
    std::int32_t capacity() const { return capacity_; }

  private:
    void empty();
    std::int32_t firstAbove(std::uint32_t tagId, std::int32_t n) const;
    std::int32_t find(std::uint32_t tagId, std::int32_t station) const;
    void insert(std::uint32_t tagId, std::int32_t station, std::uint8_t state, std::int8_t rssi,
                const std::uint8_t* extra, std::int32_t extraCount);
    TagRowView copyRow(std::int32_t index) const;

    const std::int32_t capacity_;
    std::unique_ptr<TagRecord[]> records_;
    // The records' ids once more, packed: the search reads only these, and for a full lite
    // table they fit in the first-level cache where the whole records do not.
    std::unique_ptr<std::uint32_t[]> recordIds_;
    // count is written only by the receive thread (and by restart before it reads); the
    // release/acquire pair lets the unlocked search and the panel's unlocked reads see records
    // that are at least as new as the count they read.
    std::atomic<std::int32_t> recordCount_{0};
    std::atomic<std::int32_t> offlineRecords_{0};
    std::atomic<bool> running_{false};
    mutable os::Lock lock_;
};
