/*
 * Drives findChanges with a before and an after snapshot of tag rows, ordered by id and then
 * station as the cases give them. Each reported event is recorded as "kind id/station;", so a
 * whole case compares as one string, and the order of events is checked too. row() builds a row
 * from four flags: an offline row gets DISTANCE_OFFLINE and RSSI_NONE, and a low battery sets
 * state to 1.
 */
#include "tools/tagwatch/tag_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TagRowView row(std::uint32_t tagId, std::int32_t station, bool online, bool lowBattery) {
    TagRowView view{};
    view.tagId = tagId;
    view.station = station;
    view.state = lowBattery ? 1 : 0;
    view.distance = online ? 100 : DISTANCE_OFFLINE;
    view.strongestRssi = online ? -30 : RSSI_NONE;
    return view;
}

// The lambda has no captures, so it gets `seen` back through the void* context and appends to it.
// The time is left as LocalTime{} because no event's time is checked here.
std::string changes(const std::vector<TagRowView>& before, const std::vector<TagRowView>& after) {
    std::string seen;
    findChanges(
        before.data(), static_cast<std::int32_t>(before.size()), after.data(),
        static_cast<std::int32_t>(after.size()), os::LocalTime{},
        [](void* context, const TagEvent& event) {
            *static_cast<std::string*>(context) += std::string(eventName(event.kind)) + " " +
                                                   std::to_string(event.tagId) + "/" +
                                                   std::to_string(event.station) + ";";
        },
        &seen);
    return seen;
}

TEST(TagChanges, OneWalkFindsEveryKind) {
    struct Case {
        const char* what;
        std::vector<TagRowView> before, after;
        const char* events;
    };
    // A new row that is already low on battery also reports battery_low right after new. A row
    // coming back online reports online first and then any battery change. A new row at another
    // station of a known id is reported even while it is offline.
    const Case cases[] = {
        {"nothing changed", {row(5, 1, true, false)}, {row(5, 1, true, false)}, ""},
        {"first picture",
         {},
         {row(5, 1, true, false), row(7, 2, true, true)},
         "new 5/1;new 7/2;battery_low 7/2;"},
        // Inserted records shift the others; the second station of a known id lands after it.
        {"inserted before, between and after",
         {row(5, 1, true, false), row(9, 1, true, false)},
         {row(3, 1, true, false), row(5, 1, true, false), row(5, 2, true, false),
          row(9, 1, true, false), row(12, 4, true, false)},
         "new 3/1;new 5/2;new 12/4;"},
        {"offline and back",
         {row(5, 1, true, false), row(6, 1, false, false)},
         {row(5, 1, false, false), row(6, 1, true, false)},
         "offline 5/1;online 6/1;"},
        {"battery",
         {row(5, 1, true, false), row(6, 1, true, true)},
         {row(5, 1, true, true), row(6, 1, true, false)},
         "battery_low 5/1;battery_ok 6/1;"},
        // An offline row keeps the state of its last report: nothing to tell until it is back.
        {"back with a low battery",
         {row(5, 1, false, false)},
         {row(5, 1, true, true)},
         "online 5/1;battery_low 5/1;"},
        {"same id, other station",
         {row(5, 1, true, false)},
         {row(5, 1, true, false), row(5, 3, false, false)},
         "new 5/3;"},
    };
    for (const Case& c : cases) EXPECT_EQ(changes(c.before, c.after), c.events) << c.what;
}

}  // namespace
