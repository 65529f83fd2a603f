#!/usr/bin/env bash
# tagmon-lite has no text message: its executable carries neither the request, nor its
# encoder, nor the reading of the local time it uses, while tagmon carries all three (which
# also shows the symbol table is there to be read).
# Usage: lite_symbols_test.sh NM TAGMON_EXE TAGMON_LITE_EXE
set -u
nm=$1
full=$2
lite=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

full_symbols=$("$nm" -C "$full") || { echo "FAIL: cannot read the symbols of $full"; exit 1; }
lite_symbols=$("$nm" -C "$lite") || { echo "FAIL: cannot read the symbols of $lite"; exit 1; }
for symbol in 'ReaderConnection::sendSms(' 'ReaderCodec::encodeSms(' 'os::localTime()'; do
    grep -qF -- "$symbol" <<<"$full_symbols" || fail "tagmon lacks $symbol"
    grep -qF -- "$symbol" <<<"$lite_symbols" && fail "tagmon-lite carries $symbol"
done
# Both send the alert.
grep -qF -- 'ReaderCodec::encodeTagAlert(' <<<"$lite_symbols" || fail "tagmon-lite lacks the alert"

[ "$failures" -eq 0 ] && echo "1 passed, 0 failed"
[ "$failures" -eq 0 ]
