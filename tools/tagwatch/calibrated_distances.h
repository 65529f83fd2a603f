// Calibrated distances for watch and serve: each report of a place the profile covers feeds the
// smoothing of its tag there, and every event of that tag and place (sighting, change, place
// event) carries the smoothed distance and its error. Places the profile does not cover keep the
// monitor's distance alone. Fed from every link's receive thread and read under the places'
// lock: one lock of its own, never held while calling out.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "site/profile/profile.h"
#include "site/profile/rssi_smoothing.h"
#include "tools/tagwatch/report_listener.h"
#include "tools/tagwatch/tagwatch_options.h"

class CalibratedDistances final : public ReportListener {
  public:
    // `readerNames` in the site's order; the profile's entries for other readers are unused.
    CalibratedDistances(const site::Profile& profile, const std::vector<std::string>& readerNames);

    void tagReport(std::int32_t reader, const ReaderCodec::TagReportFields& report) override;
    void annotate(std::int32_t reader, TagEvent* sighting) override { fill(reader, sighting); }
    // Sets the event's calibrated distance and error from its tag's smoothed signal at the
    // event's station of `reader`, when the profile covers that place and the tag is heard there.
    void fill(std::int32_t reader, TagEvent* event) const;
    // Forgets the tags no longer heard; about once a second.
    void tick();

    // The profile's places that name none of the site's readers ("east station 2"), to tell.
    const std::vector<std::string>& unusedPlaces() const { return unused_; }

  private:
    const site::PlaceCurve* curveOf(std::int32_t reader, std::int32_t station) const;
    std::int64_t nowMs() const;

    site::Profile profile_;
    // [reader][station]: the place's curve, or null.
    std::vector<std::array<const site::PlaceCurve*, STATION_MAX + 1>> curves_;
    std::vector<std::string> unused_;
    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    site::RssiSmoother smoother_;
};

// The calibration --profile asks for, or null without one. When the profile cannot be used,
// null with `exitCode` set and the reason told on standard error; the profile's places that
// name no reader of the site are told there too.
std::unique_ptr<CalibratedDistances> openCalibration(const WatchOptions& options,
                                                     const std::vector<std::string>& names,
                                                     int* exitCode);
