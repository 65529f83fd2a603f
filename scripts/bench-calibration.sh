#!/usr/bin/env bash
# Calibrated distances against the simulator's truth, natively and in-process (no network): a
# survey of held tags is fitted per station, then walkers' reports are turned into distances by
# the monitor's curve, by the fitted curve and by the fitted curve on the smoothed signal; it
# prints the mean absolute errors and their ratios to the monitor's, and a standing tag's
# jitter smoothed against raw, at 2 and 3 dB of noise. Builds what it needs (preset native);
# a second or so.
#
#   bash scripts/bench-calibration.sh
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
native_dir=build/native

install_deps >/dev/null || exit 1
say "building calibration_bench (native preset)" >&2
build_preset native "$native_dir" calibration_bench || exit 1
"$native_dir/tests/bench/calibration_bench"
