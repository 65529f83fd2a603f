// serve's recorder: an outlet that writes what the site learns into a store. The links hand it
// events from their own threads and never wait: it queues them (bounded), thins the sightings
// to one row per tag per place per sample period, and a writer thread of its own commits at
// most once a second (sooner when a few thousand rows wait). When the store is slow, down or
// full it holds place events up to a bound, gives up sightings first, counts every drop and
// says so on standard error, and keeps trying until the store takes writes again.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "site/outlet.h"
#include "site/store/backend.h"

namespace site {
namespace store {

struct RecorderOptions {
    int sampleSeconds = 10;
    int keepDays = 90;
    // A commit comes once a second, or as soon as this many rows wait.
    int commitRows = 4000;
    // Place events and link changes held while the store is behind; sightings give way first.
    int heldEventsMax = 200000;
    int heldSightingsMax = 50000;
    int retryMs = 1000;
    // The present in UTC milliseconds (tests fix it).
    std::function<std::int64_t()> now;
};

class Recorder final : public Outlet {
  public:
    // `messages` takes the recorder's reports (standard error in serve).
    Recorder(std::unique_ptr<Backend> backend, const RecorderOptions& options, std::FILE* messages);
    ~Recorder() override;

    bool start(std::string* error) override;
    void placeEvent(const TagEvent& event) override;
    void sighting(const TagEvent& event) override;
    void linkChange(const LinkChange& change) override;
    void tick() override;
    void metrics(std::string* out) const override;
    void finish(int graceMs) override;

    // What the recorder has counted so far, for tests and the metrics.
    struct Counts {
        std::int64_t placesWritten, sightingsWritten, linksWritten;
        std::int64_t placesDropped, sightingsDropped;
        std::int64_t waiting;  // queued and held, not yet written
        std::int64_t commits, failedWrites;
    };
    Counts counts() const;

  private:
    // The sightings of one tag at one place within one sample period, as they come.
    struct Sample {
        std::int64_t period = 0;
        std::int64_t timeMs = 0;
        const char* reader = "";
        std::int32_t station = 0;
        std::uint32_t tagId = 0;
        std::int32_t count = 0;
        std::int32_t strongestRssi = 0;
        std::int32_t lastRssi = 0;
        std::int32_t distance = 0;
        std::int32_t distanceCalibrated = 0;
        std::int32_t distanceError = 0;
        std::uint8_t state = 0;
        std::int32_t extraCount = 0;
        std::uint8_t extra[TAG_EXTRA_MAX];
    };
    struct SampleKey {
        std::uint32_t tagId;
        const char* reader;
        std::int32_t station;
        bool operator==(const SampleKey& other) const {
            return tagId == other.tagId && reader == other.reader && station == other.station;
        }
    };
    struct SampleKeyHash {
        std::size_t operator()(const SampleKey& key) const {
            return std::hash<std::uint64_t>()((std::uint64_t{key.tagId} << 8) ^
                                              static_cast<std::uint64_t>(key.station)) ^
                   std::hash<const void*>()(key.reader);
        }
    };

    void run();
    void completeSample(Sample& sample);  // under mutex_
    void takeQueued(bool everything);
    bool writeSome();
    void pruneStep();
    void say(const char* format, ...);

    std::unique_ptr<Backend> backend_;
    RecorderOptions options_;
    std::FILE* messages_;
    std::int64_t sampleMs_;

    // Filled by the links' threads, emptied by the writer.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<TagEvent> places_;
    std::vector<LinkChange> links_;
    std::vector<Sample> samplesDone_;
    std::unordered_map<SampleKey, Sample, SampleKeyHash> samples_;
    bool stopping_ = false;

    // The writer's own: taken from the queue, not yet in the store.
    std::deque<PlaceRecord> heldPlaces_;
    std::deque<LinkRecord> heldLinks_;
    std::deque<SightingRecord> heldSightings_;
    bool failing_ = false;
    std::int64_t nextPruneMs_ = 0;
    bool pruning_ = false;

    std::thread writer_;
    std::atomic<bool> abandon_{false};
    std::atomic<bool> done_{false};
    std::mutex doneMutex_;
    std::condition_variable doneWake_;

    std::atomic<std::int64_t> placesWritten_{0}, sightingsWritten_{0}, linksWritten_{0};
    std::atomic<std::int64_t> placesDropped_{0}, sightingsDropped_{0};
    std::atomic<std::int64_t> queued_{0}, held_{0};
    std::atomic<std::int64_t> commits_{0}, failedWrites_{0};
    std::atomic<std::int64_t> lastCommitMicros_{0};
    std::int64_t droppedTold_ = 0;  // the ticking thread's own
};

}  // namespace store
}  // namespace site
