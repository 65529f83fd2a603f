/*
 * Redraws the terminal table. It copies the table into the caller's rows buffer, then builds one
 * string: CLEAR_SCREEN, a status line, a header, and one line per row. Each row goes through
 * eventFromRow and formatExtra, so its values match the csv and jsonl events. The string is
 * written with a single fwrite.
 */
#include "tools/tagwatch/table_view.h"

#include <string>

#include "protocol/tag_state.h"
#include "site/tag_event.h"

bool writeTable(std::FILE* out, const TagTable& table, bool loggedIn,
                std::vector<TagRowView>& rows) {
    // Copies rows starting at the first, into a buffer of rows.size(); only the count it returns
    // is drawn.
    std::int32_t count = table.rowViews(0, static_cast<std::int32_t>(rows.size()), rows.data());
    char timeText[TIME_TEXT_SIZE];
    os::LocalTime t = os::localTime();
    formatTime(t, timeText);
    std::string text = CLEAR_SCREEN;
    char line[EVENT_LINE_MAX];
    std::snprintf(line, sizeof line, "%s  %s  tags %d  offline %d\n", timeText,
                  loggedIn ? "logged in" : "not logged in", static_cast<int>(count),
                  static_cast<int>(table.offlineCount()));
    text += line;
    text += "    #  station      tag id  state  battery  distance cm  rssi  count  extra\n";
    for (std::int32_t k = 0; k < count; ++k) {
        // Each row becomes a SIGHTING event at the same local time, only to reuse the event's
        // field formatting.
        TagEvent event = eventFromRow(EventKind::SIGHTING, t, rows[static_cast<std::size_t>(k)]);
        char extra[EXTRA_TEXT_SIZE];
        formatExtra(event, extra);
        // An offline tag shows "offline" in the distance column, and a missing rssi leaves its
        // column blank.
        char distance[16] = "offline";
        char rssi[16] = "";
        if (event.distance != DISTANCE_OFFLINE)
            std::snprintf(distance, sizeof distance, "%d", static_cast<int>(event.distance));
        if (event.rssi != RSSI_NONE)
            std::snprintf(rssi, sizeof rssi, "%d", static_cast<int>(event.rssi));
        std::snprintf(line, sizeof line, "%5d  %7d  %10u  %5u  %7s  %11s  %4s  %5d  %s\n",
                      static_cast<int>(k + 1), static_cast<int>(event.station),
                      static_cast<unsigned>(event.tagId), static_cast<unsigned>(event.state),
                      TagState::isLowBattery(event.state) ? "low" : "ok", distance, rssi,
                      static_cast<int>(rows[static_cast<std::size_t>(k)].activeCount), extra);
        text += line;
    }
    // Succeeds only when every byte was written and the flush succeeded.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}
