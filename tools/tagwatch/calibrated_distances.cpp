/*
 * Turns a site profile into per-place distance estimates. The constructor indexes each profile
 * curve by reader position and station. tagReport feeds the signal of covered places into one
 * shared smoother, and fill reads the smoothed value back to set an event's calibrated distance
 * and error. tick has to run periodically so that silent tags leave the smoother. The curve index
 * is only written in the constructor, so lookups run outside the lock, and mutex_ guards the
 * smoother alone.
 */
#include "tools/tagwatch/calibrated_distances.h"

#include <cstdio>

#include "tags/tag_table.h"
#include "tools/tagwatch/profile_file.h"

// curves_ points into profile_, the member copy, not into the caller's profile, so the pointers
// stay valid for as long as this object lives.
CalibratedDistances::CalibratedDistances(const site::Profile& profile,
                                         const std::vector<std::string>& readerNames)
    : profile_(profile),
      curves_(readerNames.size()),
      start_(std::chrono::steady_clock::now()),
      // As many series as the readers' tables hold records between them.
      smoother_(site::SmoothingRules{}, readerNames.size() * TAG_CAPACITY) {
    // Stations the profile does not name stay null, which curveOf reports as not covered.
    for (auto& stations : curves_) stations.fill(nullptr);
    for (const site::PlaceCurve& curve : profile_.places) {
        bool used = false;
        // A curve is bound to every reader slot that carries its name, so a name listed twice gets
        // it in both slots. A later curve for the same reader and station replaces an earlier one.
        // A curve with a station outside 0..STATION_MAX is never bound, so it lands in unused_.
        for (std::size_t k = 0; k < readerNames.size(); ++k) {
            if (readerNames[k] != curve.reader || curve.station < 0 || curve.station > STATION_MAX)
                continue;
            curves_[k][static_cast<std::size_t>(curve.station)] = &curve;
            used = true;
        }
        if (!used) unused_.push_back(site::placeName(curve.reader, curve.station));
    }
}

const site::PlaceCurve* CalibratedDistances::curveOf(std::int32_t reader,
                                                     std::int32_t station) const {
    // A reader index or station out of range gives null, so reports and events from places without
    // a curve are passed over instead of indexing past the table.
    if (reader < 0 || static_cast<std::size_t>(reader) >= curves_.size() || station < 0 ||
        station > STATION_MAX)
        return nullptr;
    return curves_[static_cast<std::size_t>(reader)][static_cast<std::size_t>(station)];
}

// The smoothing's clock is monotonic: a wall clock set back must not age a tag's filter.
std::int64_t CalibratedDistances::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void CalibratedDistances::tagReport(std::int32_t reader,
                                    const ReaderCodec::TagReportFields& report) {
    // Looked up before taking the lock, since curves_ does not change after construction. Reports
    // from places without a curve never reach the smoother.
    const site::PlaceCurve* curve = curveOf(reader, report.station);
    if (!curve) return;
    std::lock_guard<std::mutex> hold(mutex_);
    smoother_.update(reader, report.station, report.tagId, report.rssi, curve->spreadDb, nowMs());
}

void CalibratedDistances::fill(std::int32_t reader, TagEvent* event) const {
    const site::PlaceCurve* curve = curveOf(reader, event->station);
    // An offline event keeps DISTANCE_OFFLINE and gets no calibrated values. When the smoother
    // holds nothing for this tag and place, the event's fields are left as they were.
    if (!curve || event->distance == DISTANCE_OFFLINE) return;
    site::SmoothedRssi smoothed{};
    {
        // Only the read of the smoothed value happens under the lock. The curve arithmetic runs
        // after the lock is released.
        std::lock_guard<std::mutex> hold(mutex_);
        if (!smoother_.current(reader, event->station, event->tagId, &smoothed)) return;
    }
    event->distanceCalibrated = site::calibratedCm(*curve, smoothed.rssi);
    event->distanceError = site::calibratedErrorCm(*curve, smoothed.rssi, smoothed.sdDb);
}

void CalibratedDistances::tick() {
    std::lock_guard<std::mutex> hold(mutex_);
    smoother_.forgetSilent(nowMs());
}

std::unique_ptr<CalibratedDistances> openCalibration(const WatchOptions& options,
                                                     const std::vector<std::string>& names,
                                                     int* exitCode) {
    *exitCode = EXIT_OK;
    // No --profile means no calibration, which is not an error: the result is null with EXIT_OK.
    if (options.profilePath.empty()) return nullptr;
    site::Profile profile;
    std::string error;
    if (!loadProfile(options.profilePath, &profile, &error)) {
        std::fprintf(stderr, "tagwatch: --profile: %s\n", error.c_str());
        *exitCode = EXIT_BAD_USAGE;
        return nullptr;
    }
    // Places that match no reader only produce a warning. The calibration is still returned for
    // the places that do match.
    auto calibration = std::make_unique<CalibratedDistances>(profile, names);
    for (const std::string& place : calibration->unusedPlaces())
        std::fprintf(stderr, "tagwatch: the profile's %s is no place of the readers followed\n",
                     place.c_str());
    return calibration;
}
