/*
 * Compares two table snapshots and hands each difference to sink as a TagEvent, with the caller's
 * context. The two arrays are walked in step, so the work is linear in their sizes.
 */
#include "tools/tagwatch/tag_changes.h"

#include "protocol/tag_state.h"

namespace {

bool offline(const TagRowView& row) {
    return row.distance == DISTANCE_OFFLINE;
}

bool lowBattery(const TagRowView& row) {
    return TagState::isLowBattery(row.state);
}

}  // namespace

void findChanges(const TagRowView* before, std::int32_t beforeCount, const TagRowView* after,
                 std::int32_t afterCount, const os::LocalTime& time, ChangeSink sink,
                 void* context) {
    std::int32_t j = 0;
    for (std::int32_t k = 0; k < afterCount; ++k) {
        const TagRowView& now = after[k];
        // j advances only on a match. Take before A,C and after A,B,C: A matches (j=1), B does not
        // match C and is NEW_TAG, then C matches.
        if (j < beforeCount && before[j].tagId == now.tagId && before[j].station == now.station) {
            const TagRowView& was = before[j++];
            if (offline(was) != offline(now))
                sink(context, eventFromRow(offline(now) ? EventKind::OFFLINE : EventKind::ONLINE,
                                           time, now));
            // A battery change is reported only while the tag is online; a flip seen while it is
            // offline is not reported.
            if (!offline(now) && lowBattery(was) != lowBattery(now))
                sink(context,
                     eventFromRow(lowBattery(now) ? EventKind::BATTERY_LOW : EventKind::BATTERY_OK,
                                  time, now));
            continue;
        }
        sink(context, eventFromRow(EventKind::NEW_TAG, time, now));
        // A new tag that is already low also gets a BATTERY_LOW event.
        if (lowBattery(now)) sink(context, eventFromRow(EventKind::BATTERY_LOW, time, now));
    }
}
