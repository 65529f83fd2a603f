/*
 * Tracks where each tag is from its reports. Tags live in a fixed array found through an
 * open-addressing hash table; each tag keeps up to CANDIDATES places it was heard at, with the
 * three newest signal samples of each. report() adds a sample, makes an absent tag arrive, and
 * moves a present one when another place leads by moveMarginDb for moveReports reports in a row or
 * its current place falls silent. tick() turns tags unheard for leaveAfterMs into leaves. Left
 * tags form a list from oldest to newest, which newTag() draws on once the array is full. Every
 * change reaches the sink as a PlaceEvent.
 */
#include "site/places.h"

#include <algorithm>

namespace site {
namespace {

// The best of the stored samples; with no samples it stays PLACE_RSSI_NONE.
std::int32_t strongest(const std::int8_t* rssi, int samples) {
    std::int32_t best = PLACE_RSSI_NONE;
    for (int k = 0; k < samples; ++k) best = std::max<std::int32_t>(best, rssi[k]);
    return best;
}

// A clock that steps back must not make a tag immortal: time never runs negative here, so a
// tag heard "in the future" is treated as heard just now.
std::int64_t since(std::int64_t thenMs, std::int64_t nowMs) {
    return nowMs > thenMs ? nowMs - thenMs : 0;
}

// Samples are stored in 8 bits; for example -130 becomes -128 and 200 becomes 127.
std::int8_t clampRssi(std::int32_t rssi) {
    return static_cast<std::int8_t>(std::clamp<std::int32_t>(rssi, -128, 127));
}

}  // namespace

const char* placeEventName(PlaceEventKind kind) {
    switch (kind) {
        case PlaceEventKind::ARRIVE:
            return "arrive";
        case PlaceEventKind::MOVE:
            return "move";
        case PlaceEventKind::LEAVE:
            return "leave";
        case PlaceEventKind::BATTERY_LOW:
            return "battery_low";
        case PlaceEventKind::BATTERY_OK:
            return "battery_ok";
    }
    return "";
}

Places::Places(const PlaceRules& rules, std::int32_t tagCapacity, PlaceSink& sink)
    : rules_(rules), sink_(sink) {
    // A capacity below 1 becomes 1.
    if (tagCapacity < 1) tagCapacity = 1;
    tags_.resize(static_cast<std::size_t>(tagCapacity));
    // At most half full, so a probe ends after a step or two.
    std::size_t slots = 1;
    while (slots < 2 * static_cast<std::size_t>(tagCapacity)) slots *= 2;
    // Example: capacity 5 needs at least 10 slots, so slots doubles to 16 and indexMask_ is 15.
    index_.assign(slots, -1);
    indexMask_ = slots - 1;
    leaving_.reserve(static_cast<std::size_t>(tagCapacity));
}

std::size_t Places::slotOf(std::uint32_t tagId) const {
    // Multiplies in 32 bits and keeps the low bits; the mask works because the slot count is a
    // power of two.
    return static_cast<std::size_t>(tagId * 2654435761u) & indexMask_;
}

std::int32_t Places::findTag(std::uint32_t tagId) const {
    for (std::size_t slot = slotOf(tagId);; slot = (slot + 1) & indexMask_) {
        std::int32_t at = index_[slot];
        // An empty slot ends the probe: with no tombstones, the tag cannot lie further on.
        if (at < 0) return -1;
        if (tags_[static_cast<std::size_t>(at)].tagId == tagId) return at;
    }
}

// Linear probing without tombstones: the entries after the removed one move back while their
// home slot allows it, so every later search still finds them.
void Places::forgetTag(std::int32_t index) {
    std::size_t slot = slotOf(tags_[static_cast<std::size_t>(index)].tagId);
    while (index_[slot] != index) slot = (slot + 1) & indexMask_;
    std::size_t hole = slot;
    for (std::size_t next = (hole + 1) & indexMask_; index_[next] >= 0;
         next = (next + 1) & indexMask_) {
        std::size_t home = slotOf(tags_[static_cast<std::size_t>(index_[next])].tagId);
        // The entry may fill the hole unless its home lies cyclically in (hole, next].
        bool homeBetween =
            hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (homeBetween) continue;
        index_[hole] = index_[next];
        hole = next;
    }
    // The slot last vacated by a moved entry, or the removed entry's own slot, is the one left
    // empty.
    index_[hole] = -1;
    // Only left tags are forgotten, so the tag also comes off the left list before newTag reuses
    // its array slot.
    unlinkLeft(index);
    tags_[static_cast<std::size_t>(index)].used = false;
}

std::int32_t Places::newTag(std::uint32_t tagId) {
    std::int32_t at;
    // Slots never used are handed out first, then the tag that left longest ago gives up its slot.
    // With neither, -1 makes report() count a drop.
    if (used_ < static_cast<std::int32_t>(tags_.size())) {
        at = used_++;
    } else if (oldestLeft_ >= 0) {
        at = oldestLeft_;
        forgetTag(at);
    } else {
        return -1;
    }
    Tag& tag = tags_[static_cast<std::size_t>(at)];
    // The whole Tag is reset, so nothing from the slot's previous tag carries over.
    tag = Tag{};
    tag.tagId = tagId;
    tag.used = true;
    tag.olderLeft = tag.newerLeft = -1;
    std::size_t slot = slotOf(tagId);
    while (index_[slot] >= 0) slot = (slot + 1) & indexMask_;
    index_[slot] = at;
    return at;
}

void Places::unlinkLeft(std::int32_t index) {
    Tag& tag = tags_[static_cast<std::size_t>(index)];
    // A tag that is not in the list has both links at -1 and is neither end, so nothing changes
    // for it; report() relies on this for a new tag.
    if (tag.olderLeft >= 0)
        tags_[static_cast<std::size_t>(tag.olderLeft)].newerLeft = tag.newerLeft;
    else if (oldestLeft_ == index)
        oldestLeft_ = tag.newerLeft;
    if (tag.newerLeft >= 0)
        tags_[static_cast<std::size_t>(tag.newerLeft)].olderLeft = tag.olderLeft;
    else if (newestLeft_ == index)
        newestLeft_ = tag.olderLeft;
    tag.olderLeft = tag.newerLeft = -1;
}

void Places::appendLeft(std::int32_t index) {
    Tag& tag = tags_[static_cast<std::size_t>(index)];
    // tick() appends leaves in tag id order, so tags that left at the same tick are reused in that
    // order.
    tag.olderLeft = newestLeft_;
    tag.newerLeft = -1;
    if (newestLeft_ >= 0)
        tags_[static_cast<std::size_t>(newestLeft_)].newerLeft = index;
    else
        oldestLeft_ = index;
    newestLeft_ = index;
}

void Places::emit(PlaceEventKind kind, const Tag& tag, Place place, Place from, std::int32_t rssi,
                  std::int64_t nowMs) {
    sink_.placeEvent(PlaceEvent{kind, tag.tagId, place, from, rssi, tag.lowBattery, nowMs});
}

// The candidate of `place`, made (in place of the least recently heard one that is not the
// current place, when all are taken) if the tag had none, with the sample added.
Places::Candidate& Places::heardAt(Tag& tag, Place place, std::int32_t rssi, std::int64_t nowMs) {
    std::int32_t at = -1;
    for (std::int32_t k = 0; k < tag.candidates; ++k)
        if (tag.candidate[k].place == place) at = k;
    if (at < 0) {
        if (tag.candidates < CANDIDATES) {
            at = tag.candidates++;
        } else {
            // The current place's candidate is never replaced, so tag.current keeps pointing at
            // the same place.
            for (std::int32_t k = 0; k < tag.candidates; ++k) {
                if (k == tag.current) continue;
                if (at < 0 || tag.candidate[k].lastHeardMs < tag.candidate[at].lastHeardMs) at = k;
            }
        }
        // A new candidate starts with no samples and no streak.
        tag.candidate[at] = Candidate{place, {0, 0, 0}, 0, 0, 0, nowMs};
    }
    Candidate& heard = tag.candidate[at];
    heard.rssi[heard.next] = clampRssi(rssi);
    // next cycles 0, 1, 2, so a fourth sample overwrites the first and the three newest are kept.
    heard.next = static_cast<std::uint8_t>((heard.next + 1) % 3);
    if (heard.samples < 3) ++heard.samples;
    heard.lastHeardMs = nowMs;
    return heard;
}

void Places::arrive(Tag& tag, Place place, std::int32_t rssi, std::int64_t nowMs) {
    // Earlier candidates are dropped; the tag starts afresh with this place as candidate 0.
    tag.candidates = 0;
    tag.current = 0;
    Candidate& here = heardAt(tag, place, rssi, nowMs);
    tag.present = true;
    ++present_;
    emit(PlaceEventKind::ARRIVE, tag, place, place, strongest(here.rssi, here.samples), nowMs);
}

void Places::moveTo(Tag& tag, std::int32_t to, std::int64_t nowMs) {
    Place from = tag.candidate[tag.current].place;
    tag.current = to;
    // Every streak restarts, so a place must lead the new current place for moveReports reports
    // all over again.
    for (std::int32_t k = 0; k < tag.candidates; ++k) tag.candidate[k].streak = 0;
    const Candidate& here = tag.candidate[to];
    emit(PlaceEventKind::MOVE, tag, here.place, from, strongest(here.rssi, here.samples), nowMs);
}

void Places::report(std::uint32_t tagId, Place place, std::int32_t rssi, bool lowBattery,
                    std::int64_t nowMs) {
    std::int32_t at = findTag(tagId);
    bool firstSighting = at < 0;
    if (firstSighting) at = newTag(tagId);
    // Reached only for a new tag when the array is full and no tag has left.
    if (at < 0) {
        ++dropped_;
        return;
    }
    Tag& tag = tags_[static_cast<std::size_t>(at)];
    bool batteryWas = tag.lowBattery;
    tag.lowBattery = lowBattery;
    tag.lastHeardMs = nowMs;
    if (!tag.present) {
        // Covers both a tag seen for the first time and one returning after a leave.
        unlinkLeft(at);
        arrive(tag, place, rssi, nowMs);
    } else {
        Candidate& heard = heardAt(tag, place, rssi, nowMs);
        const Candidate& current = tag.candidate[tag.current];
        if (heard.place != current.place) {
            // Example: if moveMarginDb is 6, a best of -60 here against -70 at the current place
            // gives a lead of 10 and raises the streak; a lead of 5 resets it to 0.
            std::int32_t lead =
                strongest(heard.rssi, heard.samples) - strongest(current.rssi, current.samples);
            heard.streak = lead >= rules_.moveMarginDb ? heard.streak + 1 : 0;
            bool clearlyBetter = heard.streak >= rules_.moveReports;
            // Also moves when the current place has been unheard for moveAfterMs, whatever the
            // lead. &heard - tag.candidate gives the candidate's index.
            bool currentSilent = since(current.lastHeardMs, nowMs) >= rules_.moveAfterMs;
            if (clearlyBetter || currentSilent)
                moveTo(tag, static_cast<std::int32_t>(&heard - tag.candidate), nowMs);
        }
    }
    // A tag first seen with a low battery says so once; afterwards only changes are news.
    if (firstSighting ? lowBattery : lowBattery != batteryWas) {
        const Candidate& here = tag.candidate[tag.current];
        emit(lowBattery ? PlaceEventKind::BATTERY_LOW : PlaceEventKind::BATTERY_OK, tag, here.place,
             here.place, strongest(here.rssi, here.samples), nowMs);
    }
}

void Places::tick(std::int64_t nowMs) {
    leaving_.clear();
    // Only slots below used_ were ever filled.
    for (std::int32_t k = 0; k < used_; ++k) {
        Tag& tag = tags_[static_cast<std::size_t>(k)];
        if (!tag.used || !tag.present) continue;
        // Times ahead of now are pulled back to it, so a backwards clock step does not hold a
        // leave off until the clock catches up.
        if (nowMs < tag.lastHeardMs) tag.lastHeardMs = nowMs;
        for (std::int32_t c = 0; c < tag.candidates; ++c)
            if (nowMs < tag.candidate[c].lastHeardMs) tag.candidate[c].lastHeardMs = nowMs;
        if (since(tag.lastHeardMs, nowMs) >= rules_.leaveAfterMs) leaving_.push_back(k);
    }
    // Leaves go out in tag id order, whatever the tags' array positions.
    std::sort(leaving_.begin(), leaving_.end(), [this](std::int32_t a, std::int32_t b) {
        return tags_[static_cast<std::size_t>(a)].tagId < tags_[static_cast<std::size_t>(b)].tagId;
    });
    for (std::int32_t k : leaving_) {
        Tag& tag = tags_[static_cast<std::size_t>(k)];
        tag.present = false;
        --present_;
        appendLeft(k);
        Place left = tag.candidate[tag.current].place;
        // A leave names the tag's current place and carries no signal.
        emit(PlaceEventKind::LEAVE, tag, left, left, PLACE_RSSI_NONE, nowMs);
    }
}

void Places::rows(std::vector<TagPlaceRow>* rows) const {
    rows->clear();
    // Every used tag is listed, present or left; a left tag shows its last place with no signal.
    // The rows are then sorted by tag id.
    for (std::int32_t k = 0; k < used_; ++k) {
        const Tag& tag = tags_[static_cast<std::size_t>(k)];
        if (!tag.used) continue;
        const Candidate& here = tag.candidate[tag.current];
        rows->push_back(TagPlaceRow{
            tag.tagId, here.place, tag.present, tag.lowBattery,
            tag.present ? strongest(here.rssi, here.samples) : PLACE_RSSI_NONE, tag.lastHeardMs});
    }
    std::sort(rows->begin(), rows->end(),
              [](const TagPlaceRow& a, const TagPlaceRow& b) { return a.tagId < b.tagId; });
}

}  // namespace site
