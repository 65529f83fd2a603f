/*
 * Turns tag events handed in by link threads into store rows and commits them on a writer thread
 * of its own. Link threads append place events and link changes to bounded queues under mutex_,
 * and fold sightings into one sample per tag, reader and station per sample period. The writer
 * wakes once a second, or at the retry pause while failing, or early when commitRows items wait.
 * It moves everything queued into its own deques and commits them in batches of at most commitRows
 * rows. Between commits it prunes rows older than keepDays a few steps at a time. finish stops the
 * writer, giving it graceMs to write what it holds.
 */
#include "site/store/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>

#include "protocol/tag_state.h"
#include "site/query_time.h"

namespace site {
namespace store {

namespace {

using Clock = std::chrono::steady_clock;

// The keep cutoff is now minus keepDays of these, e.g. 90 days is 7,776,000,000 ms before now.
constexpr std::int64_t DAY_MS = 24LL * 3600 * 1000;
// Old rows are looked for this often, and removed a few small steps at a time in between
// commits, never holding the writer for long.
constexpr std::int64_t PRUNE_EVERY_MS = 10 * 60 * 1000;
// A round of pruning makes at most ten backend calls and starts no new one after 100 ms;
// unfinished work continues after the next commit pass.
constexpr int PRUNE_STEPS_AT_ONCE = 10;
constexpr auto PRUNE_TIME_AT_ONCE = std::chrono::milliseconds(100);
// Tag-and-place pairs followed at once; a flood of made-up tag ids beyond this is dropped, not
// remembered.
constexpr std::size_t SAMPLE_KEYS_MAX = 1 << 18;

// Maps a field's own "none" sentinel onto the store's common NO_VALUE, so every kind of missing
// reading is stored alike; any other value passes through unchanged.
std::int32_t valueOr(std::int32_t value, std::int32_t none) {
    return value == none ? NO_VALUE : value;
}

// Builds the row for one place event with the same sentinel mapping that takeQueued applies to
// samples.
PlaceRecord placeRecordOf(const TagEvent& event) {
    PlaceRecord record;
    record.timeMs = utcMsOf(event.time);
    record.event = eventName(event.kind);
    record.tagId = event.tagId;
    record.reader = event.reader;
    record.station = event.station;
    // Only a move that names a previous reader carries where the tag came from; other events leave
    // the from-fields at the record's defaults.
    if (event.kind == EventKind::MOVE && event.fromReader) {
        record.fromReader = event.fromReader;
        record.fromStation = event.fromStation;
    }
    record.rssi = valueOr(event.rssi, RSSI_NONE);
    record.distanceCm = valueOr(event.distance, DISTANCE_OFFLINE);
    record.distanceCalibratedCm = valueOr(event.distanceCalibrated, DISTANCE_UNCALIBRATED);
    // The error belongs to the calibrated distance, so without a calibration it is stored as
    // missing even if the event carried a number.
    record.distanceErrorCm =
        record.distanceCalibratedCm == NO_VALUE ? NO_VALUE : event.distanceError;
    record.lowBattery = TagState::isLowBattery(event.state);
    return record;
}

}  // namespace

// sampleMs_ clamps sampleSeconds to at least 1, so a zero or negative setting gives 1000 ms
// periods and the divisions by sampleMs_ cannot divide by zero.
Recorder::Recorder(std::unique_ptr<Backend> backend, const RecorderOptions& options,
                   std::FILE* messages)
    : backend_(std::move(backend)),
      options_(options),
      messages_(messages),
      sampleMs_(std::max(1, options.sampleSeconds) * 1000LL) {
    if (!options_.now) options_.now = nowUtcMs;
    // Reserving lets the first few thousand appends under the mutex avoid reallocation; takeQueued
    // reserves again because the vectors it swaps in are empty.
    places_.reserve(4096);
    samplesDone_.reserve(4096);
}

// A grace of zero means the writer is abandoned at once unless it has already finished; finish
// returns immediately when the thread was never started or was already joined.
Recorder::~Recorder() {
    finish(0);
}

// Starting the thread is the only step, so start always reports success and leaves error
// untouched.
bool Recorder::start(std::string* error) {
    (void)error;
    writer_ = std::thread([this] { run(); });
    return true;
}

// Formats one report into a 512-byte line, which vsnprintf truncates if longer, and flushes at
// once so it appears promptly; does nothing when messages_ is null.
void Recorder::say(const char* format, ...) {
    if (!messages_) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(messages_, "tagwatch: store: %s\n", line);
    std::fflush(messages_);
}

// The link thread holds the mutex only to append, and wakes the writer only once queued_ reaches
// commitRows; otherwise the writer's one-second timer picks the event up. At heldEventsMax the
// event is counted as dropped instead of blocking the caller.
void Recorder::placeEvent(const TagEvent& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<int>(places_.size()) < options_.heldEventsMax) {
            places_.push_back(event);
            ++queued_;
            if (queued_ < options_.commitRows) return;
        } else {
            ++placesDropped_;
            return;
        }
    }
    // Notifying after the lock is released lets the woken writer take mutex_ without waiting.
    wake_.notify_one();
}

// Shares the heldEventsMax bound and the placesDropped_ counter with place events; it does not
// wake the writer, leaving the change to the next timed or row-count wake.
void Recorder::linkChange(const LinkChange& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(links_.size()) >= options_.heldEventsMax) {
        ++placesDropped_;
        return;
    }
    links_.push_back(change);
    ++queued_;
}

// Must be called with mutex_ held. Copies the finished period into samplesDone_ and sets count to
// 0, which marks the map entry as free for a new period while keeping its key. When samplesDone_
// is full the period is lost and counted as a dropped sighting.
void Recorder::completeSample(Sample& sample) {
    if (static_cast<int>(samplesDone_.size()) < options_.heldSightingsMax) {
        samplesDone_.push_back(sample);
        ++queued_;
    } else {
        ++sightingsDropped_;
    }
    sample.count = 0;
}

// The period is timeMs / sampleMs_. With 10 s periods, sightings at 12,345 ms and 19,999 ms both
// fall in period 1 and fold into one sample; one at 20,000 ms completes that sample and starts
// period 2. Keys compare the reader by pointer, not by text.
void Recorder::sighting(const TagEvent& event) {
    std::int64_t timeMs = utcMsOf(event.time);
    std::int64_t period = timeMs / sampleMs_;
    SampleKey key{event.tagId, event.reader, event.station};
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = samples_.find(key);
    if (found == samples_.end()) {
        // Completed samples keep their map entry with count 0, so this bound counts distinct tag,
        // reader and station triples seen, not only those in an open period.
        if (samples_.size() >= SAMPLE_KEYS_MAX) {
            ++sightingsDropped_;
            return;
        }
        found = samples_.emplace(key, Sample{}).first;
    }
    Sample& sample = found->second;
    // A sighting in any other period first hands the open sample on as a completed one.
    if (sample.count > 0 && sample.period != period) completeSample(sample);
    // Count 0 means a fresh sample, so its identity and strongest RSSI start from this event.
    if (sample.count == 0) {
        sample.period = period;
        sample.reader = event.reader;
        sample.station = event.station;
        sample.tagId = event.tagId;
        sample.strongestRssi = event.rssi;
    }
    ++sample.count;
    sample.timeMs = timeMs;
    // A strongest value of RSSI_NONE gives way to any reading; otherwise the larger RSSI wins.
    if (sample.strongestRssi == RSSI_NONE || event.rssi > sample.strongestRssi)
        sample.strongestRssi = event.rssi;
    sample.lastRssi = event.rssi;
    sample.distance = event.distance;
    sample.distanceCalibrated = event.distanceCalibrated;
    sample.distanceError = event.distanceError;
    sample.state = event.state;
    // Clamps the count to 0 through TAG_EXTRA_MAX so the copy stays inside sample.extra; e.g. -3
    // copies nothing.
    sample.extraCount = std::min<std::int32_t>(std::max(event.extraCount, 0), TAG_EXTRA_MAX);
    std::copy(event.extra, event.extra + sample.extraCount, sample.extra);
}

// Reports only when the combined drop total has changed since the last report, so a steady backlog
// gives one line per tick that saw new drops. droppedTold_ belongs to the thread that calls tick.
void Recorder::tick() {
    std::int64_t dropped = placesDropped_ + sightingsDropped_;
    if (dropped == droppedTold_) return;
    droppedTold_ = dropped;
    say("%lld place events and link changes and %lld sightings dropped so far (the store is "
        "behind)",
        static_cast<long long>(placesDropped_), static_cast<long long>(sightingsDropped_));
}

// Moves what the links queued into the writer's own hold, completing the sample periods that
// have ended (all of them at the stop), and keeps the hold within its bounds: sightings give
// way before place events.
void Recorder::takeQueued(bool everything) {
    std::vector<TagEvent> places;
    std::vector<LinkChange> links;
    std::vector<Sample> samples;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A sample whose period is earlier than the current period by the options clock is
        // complete even if no newer sighting arrived; at the stop every open sample completes.
        std::int64_t period = options_.now() / sampleMs_;
        for (auto& entry : samples_)
            if (entry.second.count > 0 && (everything || entry.second.period < period))
                completeSample(entry.second);
        // Swapping hands the queues over under the lock without copying; turning them into records
        // happens after the lock is released, so link threads wait only for the swap.
        places.swap(places_);
        links.swap(links_);
        samples.swap(samplesDone_);
        places_.reserve(4096);
        samplesDone_.reserve(4096);
        queued_ = 0;
    }
    for (const TagEvent& event : places) heldPlaces_.push_back(placeRecordOf(event));
    for (const LinkChange& change : links)
        heldLinks_.push_back(LinkRecord{utcMsOf(change.time), change.reader, change.loggedIn});
    for (const Sample& s : samples) {
        SightingRecord record;
        record.timeMs = s.timeMs;
        record.tagId = s.tagId;
        record.reader = s.reader;
        record.station = s.station;
        record.count = s.count;
        record.strongestRssi = valueOr(s.strongestRssi, RSSI_NONE);
        record.lastRssi = valueOr(s.lastRssi, RSSI_NONE);
        record.distanceCm = valueOr(s.distance, DISTANCE_OFFLINE);
        record.distanceCalibratedCm = valueOr(s.distanceCalibrated, DISTANCE_UNCALIBRATED);
        record.distanceErrorCm =
            record.distanceCalibratedCm == NO_VALUE ? NO_VALUE : s.distanceError;
        record.state = s.state;
        // Extra bytes become uppercase hex, two characters per byte; e.g. 0x3A gives "3A".
        static const char HEX[] = "0123456789ABCDEF";
        for (int k = 0; k < s.extraCount; ++k) {
            record.extraHex += HEX[s.extra[k] >> 4];
            record.extraHex += HEX[s.extra[k] & 15];
        }
        heldSightings_.push_back(std::move(record));
    }
    auto events = static_cast<std::int64_t>(heldPlaces_.size() + heldLinks_.size());
    // Sightings may use whatever room heldEventsMax leaves after events, capped at
    // heldSightingsMax. With heldEventsMax 200000, 190000 events held and heldSightingsMax 50000,
    // the room is min(50000, 10000) = 10000, so 12000 held sightings lose their oldest 2000. When
    // events fill or exceed their bound, the room is 0.
    auto excess = [&] {
        return static_cast<std::int64_t>(heldSightings_.size()) -
               std::max<std::int64_t>(0, std::min<std::int64_t>(options_.heldSightingsMax,
                                                                options_.heldEventsMax - events));
    };
    // The oldest sightings go first; the place events stay whole up to their own bound.
    for (std::int64_t over = excess(); over > 0; --over) {
        heldSightings_.pop_front();
        ++sightingsDropped_;
    }
    // Events over their bound are trimmed from the newest end, link changes before place events.
    while (static_cast<std::int64_t>(heldPlaces_.size() + heldLinks_.size()) >
           options_.heldEventsMax) {
        if (!heldLinks_.empty())
            heldLinks_.pop_back();
        else
            heldPlaces_.pop_back();
        ++placesDropped_;
    }
    // held_ is published for run's loop, finish and counts, which read it without the writer's
    // deques.
    held_ =
        static_cast<std::int64_t>(heldPlaces_.size() + heldLinks_.size() + heldSightings_.size());
}

// One commit of at most commitRows rows, oldest first; false when the store would not take it
// (the rows stay held for the next try).
bool Recorder::writeSome() {
    Batch batch;
    // Fills at most commitRows rows, and at least 1, taking place events first, then links, then
    // sightings. With commitRows 4000, 3000 places, 500 links and 2000 sightings, the batch holds
    // 3000, 500 and 500.
    std::size_t room = static_cast<std::size_t>(std::max(1, options_.commitRows));
    std::size_t places = std::min(room, heldPlaces_.size());
    batch.places.assign(heldPlaces_.begin(), heldPlaces_.begin() + places);
    room -= places;
    std::size_t links = std::min(room, heldLinks_.size());
    batch.links.assign(heldLinks_.begin(), heldLinks_.begin() + links);
    room -= links;
    std::size_t sightings = std::min(room, heldSightings_.size());
    batch.sightings.assign(heldSightings_.begin(), heldSightings_.begin() + sightings);

    std::string error;
    auto started = Clock::now();
    // On failure nothing leaves the held deques, so the same rows come first on the next try; only
    // the first failure of a run of failures is reported.
    if (!backend_->write(batch, &error)) {
        ++failedWrites_;
        if (!failing_)
            say("cannot write (%s); holding the events and trying again every %d ms", error.c_str(),
                options_.retryMs);
        failing_ = true;
        return false;
    }
    lastCommitMicros_ =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    ++commits_;
    // Rows leave the deques only once the backend has accepted the batch.
    heldPlaces_.erase(heldPlaces_.begin(), heldPlaces_.begin() + places);
    heldLinks_.erase(heldLinks_.begin(), heldLinks_.begin() + links);
    heldSightings_.erase(heldSightings_.begin(), heldSightings_.begin() + sightings);
    placesWritten_ += static_cast<std::int64_t>(places);
    linksWritten_ += static_cast<std::int64_t>(links);
    sightingsWritten_ += static_cast<std::int64_t>(sightings);
    held_ =
        static_cast<std::int64_t>(heldPlaces_.size() + heldLinks_.size() + heldSightings_.size());
    if (failing_) {
        say("writing again");
        failing_ = false;
    }
    return true;
}

// A prune pass starts at most every PRUNE_EVERY_MS by the options clock and continues across calls
// until the backend reports done. The cutoff, now minus keepDays days, is recomputed on each call.
void Recorder::pruneStep() {
    std::int64_t now = options_.now();
    if (!pruning_ && now >= nextPruneMs_) {
        pruning_ = true;
        nextPruneMs_ = now + PRUNE_EVERY_MS;
    }
    auto until = Clock::now() + PRUNE_TIME_AT_ONCE;
    for (int k = 0; pruning_ && k < PRUNE_STEPS_AT_ONCE && Clock::now() < until; ++k) {
        bool done = false;
        std::string error;
        if (!backend_->prune(now - options_.keepDays * DAY_MS, &done, &error)) {
            say("%s", error.c_str());
            pruning_ = false;  // tried again at the next round
            return;
        }
        // Done ends the pass. Because nextPruneMs_ was set when the pass began, the next pass is
        // due ten minutes after this one started.
        if (done) pruning_ = false;
    }
}

// Waits until lastTry plus 1 s, or plus retryMs while failing. It wakes early on the stop, or when
// not failing and commitRows items wait, so a flood cannot make retries come faster than retryMs.
// Each pass takes the queue, writes until nothing is held or a write fails, leaves when stopping
// with nothing held or when abandoned, and prunes only while writes succeed.
void Recorder::run() {
    auto lastTry = Clock::now();
    for (;;) {
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto pause = std::chrono::milliseconds(failing_ ? options_.retryMs : 1000);
            wake_.wait_until(lock, lastTry + pause, [&] {
                return stopping_ || (!failing_ && queued_ >= options_.commitRows);
            });
            stopping = stopping_;
        }
        lastTry = Clock::now();
        takeQueued(stopping);
        // A failed write ends the pass, so the next try waits out the retry pause.
        while (held_ > 0 && !abandon_)
            if (!writeSome()) break;
        if (stopping && (held_ == 0 || abandon_)) break;
        if (!failing_) pruneStep();
    }
    // done_ is set under doneMutex_ so finish's wait cannot miss the notification.
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_ = true;
    doneWake_.notify_all();
}

// Sets stopping_ under mutex_ and waits up to graceMs for run to finish. If the grace runs out,
// abandon_ makes run skip further writes and leave at its next check, and the second notify wakes
// it from its pause; a write already under way still completes. Whatever held_ counts after the
// join was not written.
void Recorder::finish(int graceMs) {
    if (!writer_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    {
        std::unique_lock<std::mutex> lock(doneMutex_);
        if (!doneWake_.wait_for(lock, std::chrono::milliseconds(std::max(0, graceMs)),
                                [&] { return done_.load(); })) {
            abandon_ = true;
            wake_.notify_one();
        }
    }
    writer_.join();
    if (held_ > 0)
        say("%lld events were not written (the store did not take them in time)",
            static_cast<long long>(held_));
}

// waiting adds queued_, which counts items not yet taken including completed samples but not open
// ones, to held_.
Recorder::Counts Recorder::counts() const {
    return Counts{placesWritten_,    sightingsWritten_, linksWritten_, placesDropped_,
                  sightingsDropped_, queued_ + held_,   commits_,      failedWrites_};
}

// Renders the counters in Prometheus text exposition format, converting the last commit time from
// microseconds to seconds.
void Recorder::metrics(std::string* out) const {
    Counts c = counts();
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "# HELP tagwatch_store_queue_depth Events and sightings waiting for the store.\n"
        "# TYPE tagwatch_store_queue_depth gauge\n"
        "tagwatch_store_queue_depth %lld\n"
        "# HELP tagwatch_store_dropped_total Events the store could not keep, by kind.\n"
        "# TYPE tagwatch_store_dropped_total counter\n"
        "tagwatch_store_dropped_total{kind=\"place\"} %lld\n"
        "tagwatch_store_dropped_total{kind=\"sighting\"} %lld\n"
        "# HELP tagwatch_store_written_total Rows written to the store, by kind.\n"
        "# TYPE tagwatch_store_written_total counter\n"
        "tagwatch_store_written_total{kind=\"place\"} %lld\n"
        "tagwatch_store_written_total{kind=\"sighting\"} %lld\n"
        "tagwatch_store_written_total{kind=\"link\"} %lld\n"
        "# HELP tagwatch_store_commits_total Commits to the store.\n"
        "# TYPE tagwatch_store_commits_total counter\n"
        "tagwatch_store_commits_total %lld\n"
        "# HELP tagwatch_store_failed_writes_total Writes the store refused (it was down or "
        "full).\n"
        "# TYPE tagwatch_store_failed_writes_total counter\n"
        "tagwatch_store_failed_writes_total %lld\n"
        "# HELP tagwatch_store_commit_seconds How long the last commit took.\n"
        "# TYPE tagwatch_store_commit_seconds gauge\n"
        "tagwatch_store_commit_seconds %.6f\n",
        static_cast<long long>(c.waiting), static_cast<long long>(c.placesDropped),
        static_cast<long long>(c.sightingsDropped), static_cast<long long>(c.placesWritten),
        static_cast<long long>(c.sightingsWritten), static_cast<long long>(c.linksWritten),
        static_cast<long long>(c.commits), static_cast<long long>(c.failedWrites),
        static_cast<double>(lastCommitMicros_.load()) / 1e6);
    *out += text;
}

}  // namespace store
}  // namespace site
