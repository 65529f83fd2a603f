#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's prefix: the emulator CMake uses for the
# cross-built tests and tools.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_prefix_ready
exec wine "$@"
