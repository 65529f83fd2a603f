// The site's places fed from every reader's receive thread: each tag report goes through the
// place rules under one lock, and the place events they decide become lines in the output
// queue, named by reader. The ticking thread runs the leave check once a second.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/reader_codec.h"
#include "site/places.h"
#include "tools/tagwatch/event_queue.h"

class PlaceFeed final : private site::PlaceSink {
  public:
    // `readerNames` and `events` must outlive the feed; `events` may be null (no output).
    PlaceFeed(const site::PlaceRules& rules, std::int32_t tagCapacity,
              const std::vector<std::string>& readerNames, EventQueue* events);

    void report(std::int32_t reader, const ReaderCodec::TagReportFields& report);
    void tick();
    // Every tag known, sorted by id.
    void rows(std::vector<site::TagPlaceRow>* rows);
    std::uint64_t droppedReports();
    const std::string& readerName(std::int32_t reader) const;

  private:
    void placeEvent(const site::PlaceEvent& event) override;
    std::int64_t nowMs() const;

    const std::vector<std::string>& names_;
    EventQueue* events_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    site::Places places_;
};
