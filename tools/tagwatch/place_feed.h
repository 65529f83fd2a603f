// The site's places fed from every reader's receive thread: each tag report goes through the
// place rules under one lock, and the place events they decide go to the outlet, named by
// reader. The ticking thread runs the leave check once a second.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/reader_codec.h"
#include "site/outlet.h"
#include "site/places.h"
#include "tools/tagwatch/tagwatch_options.h"

class PlaceFeed final : private site::PlaceSink {
  public:
    // `readerNames` and `outlet` must outlive the feed; `outlet` may be null (no output).
    PlaceFeed(const site::PlaceRules& rules, std::int32_t tagCapacity,
              const std::vector<std::string>& readerNames, site::Outlet* outlet);

    void report(std::int32_t reader, const ReaderCodec::TagReportFields& report);
    void tick();
    // Every tag known, sorted by id.
    void rows(std::vector<site::TagPlaceRow>* rows);
    std::uint64_t droppedReports();
    const std::string& readerName(std::int32_t reader) const;
    // The rules' clock, in which the rows' times are told.
    std::int64_t nowMs() const;

  private:
    void placeEvent(const site::PlaceEvent& event) override;

    const std::vector<std::string>& names_;
    site::Outlet* outlet_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    site::Places places_;
};

// The feed for the site's readers `names` with the command line's move rules; a tag leaves
// when the monitor would call it offline.
std::unique_ptr<PlaceFeed> makePlaceFeed(const WatchOptions& options,
                                         const std::vector<std::string>& names,
                                         site::Outlet* outlet);
