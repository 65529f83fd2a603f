#!/usr/bin/env bash
# Runs a Windows test in a Wine prefix of its own and ends that prefix's server before it
# returns. Under Wine a readersim.exe ended by TerminateProcess leaves its socket, and so the
# reader's port 4099, with the server, and may keep the server from ever ending by itself; a test
# that does so runs here, so that the port is free again for the next test.
# Usage: own_prefix_test.sh PREFIX TEST_EXE [ARG]...
set -u
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
export WINEPREFIX=$1
shift
"$scripts/wine-run.sh" "$@"
status=$?
source "$scripts/wine-env.sh"
# Only what this test started runs in the prefix.
wineserver -k
wineserver -w
exit $status
