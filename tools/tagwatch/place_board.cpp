/*
 * Renders the place table as one text frame: a clear-screen prefix, the local time, the tag and
 * presence counts, each reader link's login state, then one row per tag. The whole frame is
 * written with a single fwrite and then flushed. Reader names are looked up through the feed by
 * index.
 */
#include "tools/tagwatch/place_board.h"

#include <string>

#include "site/tag_event.h"
#include "tags/tag_table.h"
#include "tools/tagwatch/table_view.h"

bool writeBoard(std::FILE* out, const std::vector<site::TagPlaceRow>& rows,
                const std::vector<std::unique_ptr<ReaderLink>>& links, const PlaceFeed& places) {
    os::LocalTime t = os::localTime();
    // One buffer serves the time, then the counts line, then each row in turn; its contents are
    // appended to text before each reuse.
    char line[EVENT_LINE_MAX];
    formatTime(t, line);
    std::string text = CLEAR_SCREEN;
    text += line;
    int present = 0;
    for (const site::TagPlaceRow& row : rows) present += row.present ? 1 : 0;
    std::snprintf(line, sizeof line, "  tags %d  present %d\n", static_cast<int>(rows.size()),
                  present);
    text += line;
    for (const auto& link : links)
        text += "  " + link->readerName() + ": " +
                (link->loggedIn() ? "logged in" : "not logged in") + "\n";
    text += "      tag id  reader            station  battery  distance cm  rssi\n";
    for (const site::TagPlaceRow& row : rows) {
        // A tag that is not present shows "left" and an empty rssi. For a present tag, the
        // distance is the monitor's estimate from the rssi, not a calibrated one.
        char distance[16] = "left";
        char rssi[16] = "";
        if (row.present) {
            std::snprintf(distance, sizeof distance, "%d",
                          static_cast<int>(distanceForRssi(row.rssi)));
            std::snprintf(rssi, sizeof rssi, "%d", static_cast<int>(row.rssi));
        }
        // %-16.32s pads reader names to 16 columns and cuts them at 32 characters, and snprintf
        // cuts the whole row at EVENT_LINE_MAX.
        std::snprintf(line, sizeof line, "  %10u  %-16.32s  %7d  %7s  %11s  %4s\n",
                      static_cast<unsigned>(row.tagId), places.readerName(row.place.reader).c_str(),
                      static_cast<int>(row.place.station), row.lowBattery ? "low" : "ok", distance,
                      rssi);
        text += line;
    }
    // Returns false on a short write or a failed flush. The flush makes the whole frame appear at
    // once.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}
