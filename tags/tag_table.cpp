#include "tags/tag_table.h"

#include <cmath>
#include <cstring>

namespace {

void copyExtra(TagRecord& record, const std::uint8_t* extra, std::int32_t extraCount) {
    if (extraCount <= 0 || !extra) return;
    if (extraCount > TAG_EXTRA_MAX) extraCount = TAG_EXTRA_MAX;
    std::memcpy(record.extra, extra, static_cast<size_t>(extraCount));
}

void update(TagRecord& record, std::uint8_t state, std::int8_t rssi, const std::uint8_t* extra,
            std::int32_t extraCount) {
    record.state = state;
    record.rssi[record.position] = rssi;
    if (++record.position >= 3) {
        record.position = 0;
        record.filling = 0;
    }
    record.activeCount += 1;
    record.countdown = OFFLINE_COUNTDOWN;
    copyExtra(record, extra, extraCount);
}

int strongestSample(const TagRecord& record) {
    int strongest = record.rssi[0];
    int valid = record.filling ? record.position : 3;
    for (int k = 1; k < valid; ++k)
        if (record.rssi[k] > strongest) strongest = record.rssi[k];
    return strongest;
}

}  // namespace

TagTable::TagTable(std::int32_t capacity)
    : capacity_(capacity > 0 ? capacity : 0),
      records_(new TagRecord[static_cast<size_t>(capacity_)]),
      recordIds_(new std::uint32_t[static_cast<size_t>(capacity_)]) {
    lock_.init();
    empty();
}

void TagTable::empty() {
    std::memset(records_.get(), 0, static_cast<size_t>(capacity_) * sizeof(TagRecord));
    std::memset(recordIds_.get(), 0, static_cast<size_t>(capacity_) * sizeof(std::uint32_t));
    recordCount_.store(0, std::memory_order_release);
    offlineRecords_.store(0, std::memory_order_relaxed);
}

// The first of records[0 .. n-1] whose id is above tagId, or n: where a new record with this
// id goes, after every record with a smaller or equal id. Each step only picks a half, which
// compiles to a conditional move: at random keys a branch would be mispredicted on every other
// step, and those misses, not the comparisons, would set the cost.
std::int32_t TagTable::firstAbove(std::uint32_t tagId, std::int32_t n) const {
    if (n == 0) return 0;
    const std::uint32_t* ids = recordIds_.get();
    const std::uint32_t* base = ids;
    while (n > 1) {
        std::int32_t half = n / 2;
        base = base[half] <= tagId ? base + half : base;
        n -= half;
    }
    return static_cast<std::int32_t>(base - ids) + (*base <= tagId ? 1 : 0);
}

// Records are sorted by id only; the stations of one id stand in the order they were first
// seen, so the run of equal ids just below firstAbove is walked. A key is never stored twice,
// so the direction of the walk does not matter.
std::int32_t TagTable::find(std::uint32_t tagId, std::int32_t station) const {
    std::int32_t n = recordCount_.load(std::memory_order_acquire);
    for (std::int32_t k = firstAbove(tagId, n) - 1; k >= 0 && recordIds_[k] == tagId; --k)
        if (records_[k].station == station) return k;
    return -1;
}

// Lands after every record with a smaller or equal id, so reports of one tag through several
// stations stay in the order they were first seen.
void TagTable::insert(std::uint32_t tagId, std::int32_t station, std::uint8_t state,
                      std::int8_t rssi, const std::uint8_t* extra, std::int32_t extraCount) {
    std::int32_t count = recordCount_.load(std::memory_order_relaxed);
    std::int32_t at = firstAbove(tagId, count);
    std::memmove(&records_[at + 1], &records_[at],
                 static_cast<size_t>(count - at) * sizeof(TagRecord));
    std::memmove(&recordIds_[at + 1], &recordIds_[at],
                 static_cast<size_t>(count - at) * sizeof(std::uint32_t));
    recordIds_[at] = tagId;
    TagRecord& record = records_[at];
    std::memset(&record, 0, sizeof record);
    record.tagId = tagId;
    record.station = station;
    record.state = state;
    record.rssi[0] = rssi;
    record.position = 1;
    record.filling = 1;
    record.countdown = OFFLINE_COUNTDOWN;
    record.activeCount = 1;
    copyExtra(record, extra, extraCount);
    recordCount_.store(count + 1, std::memory_order_release);
}

void TagTable::restart() {
    os::LockGuard hold(lock_);
    empty();
    // Published after the records are emptied: upsert touches nothing until it sees this.
    running_.store(true, std::memory_order_release);
}

void TagTable::halt() {
    running_.store(false);
}

void TagTable::upsert(std::uint32_t tagId, std::int32_t station, std::uint8_t state,
                      std::int8_t rssi, const std::uint8_t* extra, std::int32_t extraCount) {
    // A report can reach a freshly opened socket before the table has been restarted for the
    // new run; restart would wipe it anyway, and the unlocked search must not read records
    // that restart is clearing.
    if (!running_.load(std::memory_order_acquire)) return;
    if constexpr (Variant::LOCK_OVER_SEARCH) {
        os::LockGuard hold(lock_);
        std::int32_t at = find(tagId, station);
        if (at >= 0) {
            update(records_[at], state, rssi, extra, extraCount);
        } else if (recordCount_.load(std::memory_order_relaxed) < capacity_) {
            insert(tagId, station, state, rssi, extra, extraCount);
        }
    } else {
        // Only this thread moves records or changes keys, so the search may run unlocked.
        std::int32_t at = find(tagId, station);
        if (at >= 0) {
            os::LockGuard hold(lock_);
            update(records_[at], state, rssi, extra, extraCount);
            return;
        }
        if (recordCount_.load(std::memory_order_relaxed) >= capacity_) return;
        os::LockGuard hold(lock_);
        insert(tagId, station, state, rssi, extra, extraCount);
    }
}

bool TagTable::age() {
    if (!running_.load()) return false;
    os::LockGuard hold(lock_);
    std::int32_t offline = 0;
    std::int32_t n = recordCount_.load(std::memory_order_relaxed);
    for (std::int32_t k = 0; k < n; ++k) {
        TagRecord& record = records_[k];
        // The test comes before the decrement: a tag turns offline on the pass that takes its
        // countdown to 0 but is counted and cleared only on the next one.
        if (record.countdown == 0) {
            record.onlineSeconds = 0;
            record.position = 0;
            record.filling = 1;
            record.activeCount = 0;
            ++offline;
        } else {
            record.countdown -= 1;
            record.onlineSeconds += 1;
        }
    }
    offlineRecords_.store(offline, std::memory_order_relaxed);
    return true;
}

// The caller holds the lock.
TagRowView TagTable::copyRow(std::int32_t index) const {
    const TagRecord& record = records_[index];
    TagRowView view;
    view.index = index;
    view.station = record.station;
    view.tagId = record.tagId;
    view.state = record.state;
    std::memcpy(view.extra, record.extra, sizeof view.extra);
    view.distance = distanceCm(index);
    view.activeCount = record.activeCount;
    view.strongestRssi = record.countdown == 0 ? RSSI_NONE : strongestSample(record);
    return view;
}

std::int32_t TagTable::distanceCm(std::int32_t index) const {
    const TagRecord& record = records_[index];
    if (record.countdown == 0) return DISTANCE_OFFLINE;
    int strongest = strongestSample(record);
    if (strongest >= -8) return 0;
    if (Variant::NEAR_RANGE_STEP && strongest >= -20) return (-strongest - 8) * 40 / 12;
    // Both intermediate results are rounded to single precision; the reader's calibration
    // table was made that way (-109 dBm gives 144544, not 144543).
    int excess = -strongest - 30;
    float exponent = static_cast<float>(excess / 25.0);
    float power = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    return static_cast<std::int32_t>(static_cast<double>(power) * 100.0);
}

TagRowView TagTable::rowView(std::int32_t index) const {
    os::LockGuard hold(lock_);
    return copyRow(index);
}

std::int32_t TagTable::rowViews(std::int32_t first, std::int32_t rows, TagRowView* views) const {
    os::LockGuard hold(lock_);
    std::int32_t n = recordCount_.load(std::memory_order_relaxed);
    std::int32_t copied = 0;
    for (std::int32_t index = first < 0 ? n : first; copied < rows && index < n; ++index)
        views[copied++] = copyRow(index);
    return copied;
}

bool TagTable::findRow(std::uint32_t tagId, std::int32_t station, TagRowView* view) const {
    os::LockGuard hold(lock_);
    std::int32_t at = find(tagId, station);
    if (at < 0) return false;
    *view = copyRow(at);
    return true;
}

std::int32_t TagTable::count() const {
    return recordCount_.load(std::memory_order_acquire);
}

std::int32_t TagTable::offlineCount() const {
    return offlineRecords_.load(std::memory_order_relaxed);
}
