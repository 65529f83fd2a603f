/*
 * Answers one history question (where, trail, visits or export) from the store at `options.db`,
 * with its rows written through a QueryPrinter. runQuery first checks the options each question
 * needs and reads all times against one present moment. It then opens the store, checks any named
 * reader against the readers the store knows, and fetches the rows. where and trail collect place
 * records, visits collects visits, and any other kind streams every event of the span through a
 * callback, so an export never has to fit in memory. Place records are turned into the same JSON
 * as live events by placeJson, and visits by visitJson.
 */
#include "tools/tagwatch/query.h"

#include <algorithm>
#include <limits>

#include "protocol/tag_state.h"
#include "site/event_json.h"
#include "site/query_time.h"
#include "site/store/backend.h"
#include "site/store/history_sweep.h"
#include "tools/tagwatch/query_print.h"

namespace {

// The end of a span when --to is not given: half the largest 64-bit value.
constexpr std::int64_t TIME_END = std::numeric_limits<std::int64_t>::max() / 2;

const std::vector<std::string> PLACE_COLUMNS = {"time",
                                                "event",
                                                "tag_id",
                                                "reader",
                                                "station",
                                                "from_reader",
                                                "from_station",
                                                "rssi",
                                                "distance_cm",
                                                "distance_calibrated_cm",
                                                "distance_error_cm",
                                                "low_battery"};
const std::vector<std::string> VISIT_COLUMNS = {"tag_id",  "reader", "station",
                                                "arrived", "left",   "seconds"};

// Formats the instant with the zone offset in effect at that instant, so times on either side of a
// clock change each keep their own offset.
std::string zoned(std::int64_t utcMs) {
    char text[ZONED_TIME_TEXT_SIZE];
    formatZonedTime(os::localTimeAt(utcMs), text);
    return text;
}

// An unknown name falls back to ARRIVE only to build the rest of the object; placeJson then puts
// the recorded name back.
EventKind kindNamed(const std::string& name) {
    for (EventKind kind : {EventKind::ARRIVE, EventKind::MOVE, EventKind::LEAVE,
                           EventKind::BATTERY_LOW, EventKind::BATTERY_OK})
        if (name == eventName(kind)) return kind;
    return EventKind::ARRIVE;
}

// A recorded place event as the line it was when it happened: the same JSON as the broker's and
// the browser's, its time in the local zone of that moment.
nlohmann::json placeJson(const site::PlaceRecord& record) {
    TagEvent event{};
    event.kind = kindNamed(record.event);
    event.time = os::localTimeAt(record.timeMs);
    event.tagId = record.tagId;
    // The event points into the record's string, so it is used only while `record` lives, up to
    // placeEventJson just below.
    event.reader = record.reader.c_str();
    event.station = record.station;
    event.state = record.lowBattery ? STATE_LOW_BATTERY : 0;
    // The store's NO_VALUE becomes the protocol's markers: a missing rssi becomes RSSI_NONE, and a
    // missing distance becomes DISTANCE_OFFLINE.
    event.rssi = record.rssi == site::NO_VALUE ? RSSI_NONE : record.rssi;
    event.distance = record.distanceCm == site::NO_VALUE ? DISTANCE_OFFLINE : record.distanceCm;
    event.distanceCalibrated = record.distanceCalibratedCm;
    event.distanceError = record.distanceErrorCm;
    // The from fields are set only when the record names a previous reader; otherwise they stay
    // zeroed from the `{}` above.
    if (!record.fromReader.empty()) {
        event.fromReader = record.fromReader.c_str();
        event.fromStation = record.fromStation;
    }
    nlohmann::json object = site::placeEventJson(event);
    // The record's own event name, should a newer program have written one this one lacks.
    object["event"] = record.event;
    return object;
}

nlohmann::json visitJson(const site::Visit& visit) {
    return nlohmann::json{
        {"tag_id", visit.tagId},
        {"reader", visit.reader},
        {"station", visit.station},
        {"arrived", zoned(visit.arrivedMs)},
        {"left", visit.leftMs == site::STILL_THERE ? nlohmann::json(nullptr)
                                                   : nlohmann::json(zoned(visit.leftMs))},
        {"seconds", visit.seconds},
    };
}

// Prints the message on standard error and hands back the code, so callers can write `return
// complain(...)`.
int complain(const std::string& message, int code) {
    std::fprintf(stderr, "tagwatch: query: %s\n", message.c_str());
    return code;
}

// By default a span runs from 0 to TIME_END, so an omitted --from or --to leaves that side open.
struct Span {
    std::int64_t at = 0, from = 0, to = TIME_END;
};

// The times the question needs, each read against the same present moment.
bool readTimes(const WatchOptions& options, Span* span, std::string* error) {
    // One `now` for all three options, so relative times such as --from and --to are measured from
    // the same moment.
    std::int64_t now = site::nowUtcMs();
    const std::string& kind = options.query;
    // visits and export need both bounds; trail may leave either side open.
    bool needsSpan = kind == "visits" || kind == "export";
    if (needsSpan && (options.from.empty() || options.to.empty())) {
        *error = kind + ": give --from and --to";
        return false;
    }
    if (kind == "where" && !site::parseQueryTime(options.at, now, &span->at, error)) return false;
    if (!options.from.empty() && !site::parseQueryTime(options.from, now, &span->from, error))
        return false;
    if (!options.to.empty() && !site::parseQueryTime(options.to, now, &span->to, error))
        return false;
    // Equal bounds are accepted.
    if (span->to < span->from) {
        *error = "--to is before --from";
        return false;
    }
    return true;
}

}  // namespace

int runQuery(const WatchOptions& options, std::FILE* out) {
    const std::string& kind = options.query;
    // A negative tag id means --id was not given.
    if (kind == "trail" && options.queryTagId < 0)
        return complain("trail: give --id", EXIT_BAD_USAGE);
    if (kind == "visits" && options.queryReader.empty())
        return complain("visits: give --reader", EXIT_BAD_USAGE);
    Span span;
    std::string error;
    if (!readTimes(options, &span, &error)) return complain(error, EXIT_BAD_USAGE);

    site::store::OpenFailure failure;
    // A refused open (per the header, a history that does not exist) is a usage error; any other
    // failure to open gives EXIT_NO_LOGIN.
    std::unique_ptr<site::store::Backend> store =
        site::store::openBackend(options.db, false, &failure, &error);
    if (!store)
        return complain(
            error, failure == site::store::OpenFailure::REFUSED ? EXIT_BAD_USAGE : EXIT_NO_LOGIN);
    // A reader the history does not know is refused with the known names, rather than giving an
    // empty answer. Example: with readers a and b and --reader c, the message reads "unknown
    // reader 'c' (the history knows a, b)".
    if (!options.queryReader.empty()) {
        std::vector<std::string> names;
        if (!store->readers(&names, &error)) return complain(error, EXIT_NO_LOGIN);
        if (std::find(names.begin(), names.end(), options.queryReader) == names.end()) {
            std::string known;
            for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
            return complain("unknown reader '" + options.queryReader + "' (the history knows " +
                                (known.empty() ? std::string("none") : known) + ")",
                            EXIT_BAD_USAGE);
        }
    }
    site::PlaceFilter filter{options.queryReader, options.station};

    bool visits = kind == "visits";
    QueryPrinter printer(out, options.format, visits ? VISIT_COLUMNS : PLACE_COLUMNS);
    // The header goes out before reading, so a failed read still leaves a header on the output.
    printer.begin();
    bool read = true;
    if (kind == "where" || kind == "trail") {
        std::vector<site::PlaceRecord> rows;
        // where uses the --at time and --all; trail uses the tag id, which the check above keeps
        // from being negative before the cast.
        read = kind == "where" ? store->where(span.at, filter, options.all, &rows, &error)
                               : store->trail(static_cast<std::uint32_t>(options.queryTagId),
                                              span.from, span.to, &rows, &error);
        for (const site::PlaceRecord& row : rows) printer.row(placeJson(row));
    } else if (visits) {
        std::vector<site::Visit> rows;
        read = store->visits(filter, span.from, span.to, &rows, &error);
        for (const site::Visit& row : rows) printer.row(visitJson(row));
    } else {
        // The export's callback skips rows outside the filter by returning true. After each
        // printed row it returns false once the output stream has an error.
        read = store->events(
            span.from, span.to,
            [&](const site::PlaceRecord& row) {
                if (!site::store::placeMatches(filter, row.reader, row.station)) return true;
                printer.row(placeJson(row));
                return !std::ferror(out);
            },
            &error);
    }
    // An output failure is reported ahead of a read error, so a failing pipe gives
    // EXIT_OUTPUT_FAILED.
    if (!printer.end()) return complain("the output failed", EXIT_OUTPUT_FAILED);
    if (!read) return complain(error, EXIT_NO_LOGIN);
    return EXIT_OK;
}
