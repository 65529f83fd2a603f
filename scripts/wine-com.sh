#!/usr/bin/env bash
# Runs a command with two COM ports of the project's Wine prefix joined by a null-modem line
# (com_link.py): `wine-com.sh --pair 20 21 -- scripts/wine-run.sh prog.exe` lets prog.exe open
# COM20 and COM21 and talk between them. The links are removed when the command ends.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_prefix_ready
exec python3 "$(dirname "${BASH_SOURCE[0]}")/com_link.py" --dir "$WINEPREFIX/dosdevices" "$@"
