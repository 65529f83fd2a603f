// Changes between two pictures of the tag table, one second apart: a new (tag id, station),
// one that went offline or came back, a battery that turned low or back to normal.
#pragma once
#include <cstdint>

#include "site/tag_event.h"

using ChangeSink = void (*)(void* context, const TagEvent& event);

// `before` and `after` are whole-table pictures (TagTable::rowViews). Records are never removed
// and a new one is inserted without reordering the others, so one walk over both in step finds
// every change.
void findChanges(const TagRowView* before, std::int32_t beforeCount, const TagRowView* after,
                 std::int32_t afterCount, const os::LocalTime& time, ChangeSink sink,
                 void* context);
