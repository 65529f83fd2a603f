/*
 * Holds the usage text printed for --help as one raw string literal, so its line breaks and the
 * quoted examples are kept byte for byte.
 */
#include "tools/tagwatch/options.h"

// The bounds printed here are written by hand and must match parseOptions. The --id limit of
// 2147483647 for alert is ALERT_TAG_ID_MAX, 4294967295 for sms is the full 32-bit range, and 30000
// is MESSAGE_NUMBER_MAX. The parser also bounds values this text leaves unstated: --seconds 1 to
// 31536000, --wait 1 to 60 and --login-timeout 1 to 3600.
const char* helpText() {
    return R"(tagwatch: the tags a reader sees, as a stream for other systems.

Usage:
  tagwatch watch [--reader ADDR] [--format csv|jsonl|table] [--events sightings|changes]
                 [--seconds N] [--login-timeout N]
  tagwatch alert --station S --id ID [--reader ADDR] [--wait N] [--login-timeout N] on|off
  tagwatch sms --station S --id ID --number N [--reader ADDR] [--wait N] [--login-timeout N]
               [--] TEXT
  tagwatch --help

The link is the monitor's own: login, a heartbeat every 10 seconds, a new login after 30
silent seconds. Its changes (logging in, logged in, lost) go to standard error.

watch
  --reader ADDR        the reader's IPv4 address (default 127.0.0.1); UDP port 4099
  --format csv         one line per event with a header line (default)
  --format jsonl       one JSON object per line
  --format table       a table of every tag, sorted by tag id, redrawn once a second
  --events sightings   one line per tag report (default)
  --events changes     one line per change: new, offline, online, battery_low, battery_ok
  --seconds N          stop after N seconds (default: run until Ctrl-C)
  Fields: time (local, ISO 8601), event, station, tag_id, state (the report's state byte),
  low_battery, distance_cm and rssi (the strongest of the last three samples; empty or null
  while the tag is offline), extra (the extra bytes in hex).
  Lines are flushed one by one. When the reader of the output stalls, up to 4096 lines wait;
  further lines are dropped and counted on standard error, so memory stays bounded and the
  link stays alive.

alert
  --station S          0 to 33
  --id ID              0 to 2147483647
  on | off             start or stop the tag's sound-and-light alert

sms
  --station S          0 to 33
  --id ID              0 to 4294967295
  --number N           the message number, 0 to 30000
  TEXT                 at most 109 bytes once in GBK (UTF-8 on Linux, the ANSI code page on
                       Windows); a longer text is cut before the character that does not fit

alert and sms wait up to --wait seconds (default 3) for the reader's answer.

Common
  --login-timeout N    seconds to wait for the first login (default 10)

Exit codes: 0 done (a request acknowledged), 2 bad options or address, 3 no login within the
time given, 4 the request was rejected, 5 no answer to the request, 6 the output failed.
Ctrl-C closes the link cleanly.

Examples:
  tagwatch watch --reader 127.0.0.1 --format jsonl
  tagwatch watch --events changes --seconds 60 > changes.csv
  readersim --address 127.0.0.1 & tagwatch watch --format jsonl | jq -c 'select(.low_battery)'
  tagwatch alert --station 3 --id 10001 on
  tagwatch sms --station 3 --id 10001 --number 7 "请到前台"
)";
}
