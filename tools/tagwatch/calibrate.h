// tagwatch calibrate: record samples of a tag held at a known distance from a station into the
// calibration file, and fit each place's curve from that file into a profile.
#pragma once
#include <atomic>
#include <cstdio>

#include "tools/tagwatch/tagwatch_options.h"

// Collects the tag's samples at the station for --seconds (or until `stop`) and appends them;
// returns the exit code.
int runCalibrateRecord(const WatchOptions& options, const std::atomic<bool>& stop);

// Fits every place of the calibration file and writes the profile, printing each place's
// curve on `out`; returns the exit code. Nothing is written when any place is refused.
int runCalibrateFit(const WatchOptions& options, std::FILE* out);
