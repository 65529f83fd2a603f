/*
 * Runs the browser-facing outlet: it takes place events and link changes from the service's
 * threads, queues them, and turns them into server-sent events on the server thread. push() adds
 * to a bounded queue and posts drain() only when the queue was empty; drain() swaps the queue out
 * and broadcasts place and link events in pieces of about 32 KiB. refresh(), run every refreshMs,
 * compares the places' tag rows with the last ones seen and sends a tag event for a changed tag at
 * most once a second. metrics() reads link figures, counters and, under liveMutex_, the place
 * counts; finish() stops everything once.
 */
#include "site/http/http_outlet.h"

#include "site/event_json.h"
#include "site/http/metrics_text.h"
#include "site/http/zoned_time.h"

namespace site {
namespace http {

namespace {

// At most 16 history queries may wait on the history worker.
constexpr int QUEUED_QUERIES_MAX = 16;
// A tag's row goes out at most this often, however often it is heard.
constexpr std::int64_t TAG_EVENT_MS = 1000;
// A batch is broadcast once it has reached 32 KiB before the next event is added, so one piece is
// at most that plus one event.
constexpr std::size_t BATCH_BYTES = 32 * 1024;

// Maps a kind to its slot in placeEvents_ and PLACE_EVENT_KINDS, which must keep the same order;
// any other kind gives -1 and is neither counted nor sent.
int placeEventIndex(EventKind kind) {
    switch (kind) {
        case EventKind::ARRIVE:
            return 0;
        case EventKind::MOVE:
            return 1;
        case EventKind::LEAVE:
            return 2;
        case EventKind::BATTERY_LOW:
            return 3;
        case EventKind::BATTERY_OK:
            return 4;
        default:
            return -1;
    }
}
const char* const PLACE_EVENT_KINDS[] = {"arrive", "move", "leave", "battery_low", "battery_ok"};

// Writes one server-sent event: an event line, a data line of compact JSON and a blank line. The
// replace handler swaps invalid UTF-8 for the replacement character instead of letting dump throw.
void appendEvent(std::string* out, const char* name, const nlohmann::json& data) {
    *out += "event: ";
    *out += name;
    *out += "\ndata: ";
    *out += data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    *out += "\n\n";
}

// The tag id is left out because rows are paired by tag id before comparing; any other field that
// differs marks the tag changed.
bool sameRow(const TagPlaceRow& a, const TagPlaceRow& b) {
    return a.place == b.place && a.present == b.present && a.lowBattery == b.lowBattery &&
           a.rssi == b.rssi && a.lastHeardMs == b.lastHeardMs;
}

}  // namespace

// Members are built in their declared order, server_ before commands_ and history_; the history
// worker gets a 0 period and a null callback.
HttpOutlet::HttpOutlet(HttpConfig config, SiteView site)
    : config_(std::move(config)),
      site_(std::move(site)),
      server_(config_.limits, [this](const Request& request,
                                     Respond respond) { handle(request, std::move(respond)); }),
      commands_(site_.readers, config_.alertMinutes, config_.answerMs),
      history_(QUEUED_QUERIES_MAX, 0, nullptr) {
    // names_ is filled once here, so reader indexes in rows, counts and metrics map to names by
    // position.
    for (ReaderPort* reader : site_.readers) names_.push_back(reader->name());
    // Reserved to the full queue size so pushes up to the limit do not reallocate while
    // queueMutex_ is held.
    queue_.reserve(static_cast<std::size_t>(config_.eventQueue));
    for (auto& count : placeEvents_) count.store(0);
}

HttpOutlet::~HttpOutlet() {
    finish(0);
}

bool HttpOutlet::start(std::string* error) {
    // The periodic tasks are set up before start(), so they are in place when the server thread
    // begins.
    server_.every(config_.refreshMs, [this] { refresh(); });
    server_.every(config_.keepAliveMs, [this] {
        // A comment line: proxies and browsers see the stream is alive.
        server_.broadcast(std::make_shared<const std::string>(": keep-alive\n\n"));
    });
    return server_.start(config_.address, config_.port, error);
}

void HttpOutlet::placeEvent(const TagEvent& event) {
    // Counted before queuing, so the per-kind counters also include events the full queue then
    // drops.
    int index = placeEventIndex(event.kind);
    if (index < 0) return;
    placeEvents_[static_cast<std::size_t>(index)].fetch_add(1, std::memory_order_relaxed);
    Pending pending{};
    pending.link = false;
    pending.event = event;
    push(pending);
}

void HttpOutlet::linkChange(const LinkChange& change) {
    Pending pending{};
    pending.link = true;
    pending.change = change;
    push(pending);
}

// Called under the places' lock: a short lock of our own, never a wait.
void HttpOutlet::push(const Pending& pending) {
    // wake is true only for the first event into an empty queue: one posted drain() takes every
    // event pushed before it swaps the queue, so later pushes post nothing.
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        // After finish(), or at eventQueue entries (65536 by default), the event is dropped and
        // counted, never waited for.
        if (finished_ || queue_.size() >= static_cast<std::size_t>(config_.eventQueue)) {
            droppedEvents_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        wake = queue_.empty();
        queue_.push_back(pending);
    }
    if (wake) server_.post([this] { drain(); });
}

// A flood goes out in pieces, each well within a client's outbox.
void HttpOutlet::sendIfFull(std::string* batch) {
    if (batch->size() < BATCH_BYTES) return;
    // The batch is moved out and shared by every stream client; clear() leaves the string empty
    // and ready for the next event.
    server_.broadcast(std::make_shared<const std::string>(std::move(*batch)));
    batch->clear();
}

void HttpOutlet::drain() {
    // Swapped with a vector that keeps its room, so the steady state allocates nothing.
    std::vector<Pending>& taken = drained_;
    // drained_ holds the previous queue's buffer; after a swap each vector keeps its capacity, and
    // the reserve covers a first swap with an empty vector.
    taken.clear();
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        queue_.swap(taken);
        queue_.reserve(static_cast<std::size_t>(config_.eventQueue));
    }
    std::string batch;
    for (const Pending& pending : taken) {
        // Checked before each append, so what earlier events added goes out before the batch grows
        // much past 32 KiB.
        sendIfFull(&batch);
        if (pending.link) {
            char time[ZONED_TIME_TEXT_SIZE];
            formatZonedTime(pending.change.time, time);
            appendEvent(&batch, "link",
                        {{"reader", pending.change.reader},
                         {"logged_in", pending.change.loggedIn},
                         {"time", time}});
            continue;
        }
        const TagEvent& event = pending.event;
        // Only arrive and move carry a distance: the tag's calibration is replaced, and an
        // uncalibrated event resets it to a default Calibration, which later tag events then use.
        if (event.kind == EventKind::ARRIVE || event.kind == EventKind::MOVE) {
            std::lock_guard<std::mutex> hold(liveMutex_);
            bool calibrated = event.distanceCalibrated != DISTANCE_UNCALIBRATED;
            calibration_[event.tagId] =
                calibrated ? Calibration{event.distanceCalibrated, event.distanceError}
                           : Calibration{};
        }
        appendEvent(&batch, "place", placeEventJson(event));
    }
    if (!batch.empty()) server_.broadcast(std::make_shared<const std::string>(std::move(batch)));
}

void HttpOutlet::refresh() {
    // Without a placeRows source there are no tag rows, so no tag events are sent.
    if (!site_.placeRows) return;
    std::vector<TagPlaceRow> rows;
    std::int64_t placesNow = 0;
    site_.placeRows(&rows, &placesNow);
    std::string batch;
    std::lock_guard<std::mutex> hold(liveMutex_);
    // The places' clock and UTC are read together so tagJson can turn a row's lastHeardMs into a
    // wall time.
    clocks_ = Clocks{placesNow, utcNowMs()};
    counts_ = countPlaces(rows);
    std::unordered_map<std::uint32_t, TagSeen> seen;
    seen.reserve(rows.size());
    for (const TagPlaceRow& row : rows) {
        TagSeen state;
        auto old = seen_.find(row.tagId);
        if (old != seen_.end()) {
            state = old->second;
            // A tag not seen before counts as changed; a known one carries its changed flag and
            // sentMs over, and a differing row sets changed.
            if (!sameRow(state.row, row)) state.changed = true;
        } else {
            state.changed = true;
        }
        state.row = row;
        // Changes wait until 1000 ms after the last send: sent at placesNow 4600, a change seen at
        // 4850 goes out at the first refresh at 5600 or later, carrying the latest row. The
        // -1000000 default of sentMs lets a new tag through at once.
        if (state.changed && placesNow - state.sentMs >= TAG_EVENT_MS) {
            sendIfFull(&batch);
            auto calibration = calibration_.find(row.tagId);
            appendEvent(
                &batch, "tag",
                tagJson(row, names_,
                        calibration == calibration_.end() ? Calibration{} : calibration->second,
                        clocks_));
            state.sentMs = placesNow;
            state.changed = false;
        }
        seen.emplace(row.tagId, state);
    }
    // A tag the places have forgotten is forgotten here too.
    seen_.swap(seen);
    // calibration_ is trimmed to the tags still in seen_, so it does not keep entries for tags
    // that are gone.
    for (auto it = calibration_.begin(); it != calibration_.end();)
        it = seen_.count(it->first) ? std::next(it) : calibration_.erase(it);
    // rows_ keeps the latest rows as part of the live state under liveMutex_.
    rows_.swap(rows);
    if (!batch.empty()) server_.broadcast(std::make_shared<const std::string>(std::move(batch)));
}

std::string HttpOutlet::streamOpening() const {
    // The retry field asks the browser's event source to wait 3000 ms before reconnecting.
    std::string text = "retry: 3000\n\n";
    char time[ZONED_TIME_TEXT_SIZE];
    // Every link event in the opening carries one time, the local time at which it is built.
    formatZonedTime(os::localTime(), time);
    for (ReaderPort* reader : site_.readers)
        appendEvent(&text, "link",
                    {{"reader", reader->name()},
                     {"logged_in", reader->figures().loggedIn},
                     {"time", time}});
    return text;
}

std::vector<LinkFigures> HttpOutlet::linkFigures() const {
    std::vector<LinkFigures> figures;
    for (ReaderPort* reader : site_.readers) figures.push_back(reader->figures());
    return figures;
}

void HttpOutlet::metrics(std::string* out) const {
    MetricsText text(out);
    std::vector<LinkFigures> links = linkFigures();
    struct LinkFamily {
        const char* name;
        const char* type;
        const char* help;
        // A pointer to member lets one loop print each counter family from the same LinkFigures
        // list.
        std::uint64_t LinkFigures::*field;
    };
    const LinkFamily families[] = {
        {"tagwatch_reader_logins_total", "counter", "Logins the reader accepted.",
         &LinkFigures::logins},
        {"tagwatch_reader_frames_accepted_total", "counter",
         "Frames from the reader that passed the checks.", &LinkFigures::accepted},
        {"tagwatch_reader_reports_total", "counter", "Tag reports received from the reader.",
         &LinkFigures::reports},
    };
    text.family("tagwatch_reader_link_up", "gauge", "1 while the reader's link is logged in.");
    // names_ and links both come from site_.readers in order, so index k names the same reader in
    // each.
    for (std::size_t k = 0; k < links.size(); ++k)
        text.sample("tagwatch_reader_link_up", {{"reader", names_[k]}}, links[k].loggedIn);
    for (const LinkFamily& family : families) {
        text.family(family.name, family.type, family.help);
        for (std::size_t k = 0; k < links.size(); ++k)
            text.sample(family.name, {{"reader", names_[k]}},
                        static_cast<double>(links[k].*family.field));
    }
    text.family("tagwatch_reader_frames_rejected_total", "counter",
                "Datagrams from the reader dropped by the frame checks, by reason.");
    for (std::size_t k = 0; k < links.size(); ++k) {
        // One sample per reader and reason, so each reader gives four rejected-frame series.
        const std::pair<const char*, std::uint64_t> reasons[] = {
            {"too_short", links[k].tooShort},
            {"bad_magic", links[k].badMagic},
            {"bad_length", links[k].badLength},
            {"bad_checksum", links[k].badChecksum}};
        for (const auto& reason : reasons)
            text.sample("tagwatch_reader_frames_rejected_total",
                        {{"reader", names_[k]}, {"reason", reason.first}},
                        static_cast<double>(reason.second));
    }
    text.family("tagwatch_place_tags", "gauge", "Tags present at each place.");
    {
        std::lock_guard<std::mutex> hold(liveMutex_);
        for (const auto& place : counts_) {
            // A reader index outside names_ gets an empty reader label rather than reading past
            // the list.
            std::size_t reader = static_cast<std::size_t>(place.first.first);
            text.sample("tagwatch_place_tags",
                        {{"reader", reader < names_.size() ? names_[reader] : ""},
                         {"station", std::to_string(place.first.second)}},
                        place.second);
        }
    }
    text.family("tagwatch_place_events_total", "counter", "Place events decided, by kind.");
    // placeEvents_ has five slots in the order of PLACE_EVENT_KINDS.
    for (std::size_t k = 0; k < placeEvents_.size(); ++k)
        text.sample("tagwatch_place_events_total", {{"kind", PLACE_EVENT_KINDS[k]}},
                    static_cast<double>(placeEvents_[k].load(std::memory_order_relaxed)));
    text.family("tagwatch_http_clients", "gauge", "Open connections to the browser's server.");
    text.sample("tagwatch_http_clients", server_.clients());
    text.family("tagwatch_http_event_stream_clients", "gauge", "Clients of /api/events.");
    text.sample("tagwatch_http_event_stream_clients", server_.streams());
    text.family("tagwatch_http_event_stream_dropped_total", "counter",
                "Event-stream clients dropped for not keeping up.");
    text.sample("tagwatch_http_event_stream_dropped_total",
                static_cast<double>(server_.droppedStreams()));
    text.family("tagwatch_http_events_dropped_total", "counter",
                "Events dropped before the server's thread could take them.");
    text.sample("tagwatch_http_events_dropped_total",
                static_cast<double>(droppedEvents_.load(std::memory_order_relaxed)));
    text.family("tagwatch_http_requests_total", "counter", "Requests read by the server.");
    text.sample("tagwatch_http_requests_total", static_cast<double>(server_.requests()));
    text.family("tagwatch_alerts_running", "gauge", "Alerts started from the page, repeating.");
    text.sample("tagwatch_alerts_running", static_cast<double>(commands_.runningAlerts()));
}

void HttpOutlet::finish(int graceMs) {
    (void)graceMs;
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        if (finished_) return;
        finished_ = true;
    }
    // Commands stop first, so no alert or message is sent once the links may close.
    commands_.stop();
    server_.stop();
    history_.stop();
}

}  // namespace http
}  // namespace site
