#!/usr/bin/env bash
# Runs readercfg's UI tests under Wine in a prefix whose only COM ports are the ones laid here:
# first with two null-modem lines (COM1-COM21, COM12-COM22) and two ports backed by files (COM2,
# COM5; readercfg_fixture.h says who holds what), then once more on a machine without any COM
# port.
# Usage: readercfg_ui_test.sh READERCFG_UI_TESTS_EXE
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
tests=$1
source "$root/scripts/wine-env.sh"
com_prefix_ready

# Links left by a run that was killed would point at pseudo-terminals that may belong to
# someone else by now.
rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
files="$WINEPREFIX/com-files"
mkdir -p "$files"
for port in com2 com5; do
    : >"$files/$port"
    ln -s "$files/$port" "$WINEPREFIX/dosdevices/$port"
done

# One null-modem line per com_link.py, each running the next.
line=(python3 "$root/scripts/com_link.py" --dir "$WINEPREFIX/dosdevices" --pair)

status=0
"${line[@]}" 1 21 -- "${line[@]}" 12 22 -- \
    wine "$tests" --gtest_filter='-ReadercfgWithoutPorts.*' || status=1
rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
wine "$tests" --gtest_filter='ReadercfgWithoutPorts.*' || status=1
exit $status
