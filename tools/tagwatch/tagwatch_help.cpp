#include "tools/tagwatch/tagwatch_options.h"

const char* helpText() {
    return R"(tagwatch: the tags a site's readers see, as a stream for other systems.

Usage:
  tagwatch watch [--reader [NAME=]ADDR]... [--format csv|jsonl|table]
                 [--events sightings|changes|places] [--seconds N] [--login-timeout N]
                 [--move-margin DB] [--move-reports N] [--move-after SEC] [--profile P]
  tagwatch serve [--reader [NAME=]ADDR]... [--move-margin DB] [--move-reports N]
                 [--move-after SEC] [--profile P] [--db PATH|URL [--sample-seconds N]
                 [--keep-days N]] [--mqtt mqtt://HOST[:PORT] [--mqtt-prefix P]
                 [--mqtt-interval SEC] [--mqtt-user U] [--mqtt-password-file F]
                 [--mqtt-ca F] [--mqtt-client-id ID]]
                 [--http ADDR:PORT [--token-file FILE] [--alert-minutes N]]
  tagwatch query --db PATH|URL where [--at TIME] [--reader R] [--station S] [--all]
  tagwatch query --db PATH|URL trail --id N [--from TIME] [--to TIME]
  tagwatch query --db PATH|URL visits --reader R [--station S] --from TIME --to TIME
  tagwatch query --db PATH|URL export --from TIME --to TIME
  tagwatch alert --station S --id ID [--reader ADDR] [--wait N] [--login-timeout N] on|off
  tagwatch sms --station S --id ID --number N [--reader ADDR] [--wait N] [--login-timeout N]
               [--] TEXT
  tagwatch calibrate record --reader NAME=ADDR --station S --id TAG --metres D
                 [--seconds N] [--file F] [--login-timeout N]
  tagwatch calibrate fit --file F --profile P
  tagwatch --help

The link is the monitor's own: login, a heartbeat every 10 seconds, a new login after 30
silent seconds. Each reader has its own link; their changes (logging in, logged in, lost)
go to standard error, each naming its reader.

watch
  --reader NAME=ADDR   a reader to follow, named NAME (letters, digits, - and _), at the IPv4
                       address ADDR, UDP port 4099; give one for each reader, at most 64.
                       --reader ADDR alone is named by its address (default 127.0.0.1)
  --format csv         one line per event with a header line (default)
  --format jsonl       one JSON object per line
  --format table       every tag sorted by tag id, redrawn once a second: the reader's table,
                       or with places or several readers one row per tag with its place
  --events sightings   one line per tag report (default)
  --events changes     one line per change: new, offline, online, battery_low, battery_ok
  --events places      one line per place event: arrive, move, leave, battery_low, battery_ok
  --seconds N          stop after N seconds (default: run until Ctrl-C)
  Fields of sightings and changes: time (local, ISO 8601), event, station, tag_id, state (the
  report's state byte), low_battery, distance_cm and rssi (the strongest of the last three
  samples; empty or null while the tag is offline), extra (the extra bytes in hex), reader.
  Fields of places: time (ISO 8601 with its UTC offset), event, tag_id, reader, station,
  from_reader and from_station (a move's old place), rssi, distance_cm, low_battery.
  Lines are flushed one by one. When the reader of the output stalls, up to 4096 lines wait;
  further lines are dropped and counted on standard error, so memory stays bounded and the
  link stays alive.

places
  A place is one station of one reader. A tag arrives at the first place that hears it. It
  moves to another place when that place's strongest of its last three samples beats the
  current place's by --move-margin dB (default 6) in --move-reports reports in a row
  (default 2), or when the current place has not heard it for --move-after seconds
  (default 5). It leaves when no place has heard it for 10 seconds.

calibrated distances
  --profile P          calibrated distances from the profile P (made by calibrate fit): every
                       line of watch (sightings, changes, places) then ends with
                       distance_calibrated_cm, distance_error_cm and calibrated, and serve's
                       outlets carry them. The distance is the place's fitted curve applied to
                       the tag's smoothed signal there (a Kalman filter per tag and place: a
                       standing tag's distance holds still, a walking tag's follows within a
                       few reports, single wild samples are left out); the error is what one
                       standard deviation of that signal spans. Places the profile does not
                       list keep the monitor's distance alone (empty or null, calibrated
                       false). distance_cm is always the monitor's own estimate. Without
                       --profile the lines are as before.

serve
  Follows the readers and keeps every tag's place like watch, writing only its link
  messages, until Ctrl-C or SIGTERM (exit 0).
  --db PATH            records the history into the SQLite file PATH (created if missing):
                       every place event, every link change, and the sightings thinned to one
                       row per tag per place per --sample-seconds (default 10). Times are kept
                       in UTC. One serve at a time records into a file.
  --db postgresql://...  the same into a PostgreSQL database
  --keep-days N        older rows are removed, a little at a time (default 90)
  When the store is slow or down the links go on; place events wait (up to a bound),
  sightings are dropped first, every drop is counted on standard error.
  --mqtt mqtt://HOST[:PORT]  publish the site to an MQTT broker (port 1883; mqtts:// for TLS,
                       port 8883), under --mqtt-prefix (default tagmon):
                         PREFIX/events               every place event as JSON (QoS 1, in order)
                         PREFIX/tags/ID              the tag's state as JSON (retained): place,
                                                     present, battery, distance, rssi, time
                         PREFIX/readers/NAME/status  online or offline (retained); each reader
                                                     has a connection of its own whose last will
                                                     is its offline, so a dead serve shows too
  --mqtt-interval SEC  a tag's state goes out on every change, and a refreshed signal at most
                       once per SEC seconds (default 10)
  --mqtt-user U, --mqtt-password-file F   log in as U with the password on F's first line
  --mqtt-ca F          the CA certificate that signed an mqtts:// broker's (default: the
                       system's)
  --mqtt-client-id ID  default tagwatch-HOST-PREFIX; each reader's status connection adds
                       /NAME
  While the broker is away up to 10000 messages wait; beyond that the oldest tag states
  go first, then new events; every drop is counted on standard error. A broker that cannot
  be reached or refuses the login at the start ends serve with exit 3.
  --http ADDR:PORT     serve the site to browsers at ADDR:PORT (e.g. 127.0.0.1:8080): the
                       page, a JSON API under /api/, live events at /api/events and /metrics
                       for Prometheus (Linux only). Any ADDR other than a loopback one needs
                       --token-file
  --token-file FILE    the token (the file's first line) that the page's commands, alert and
                       text message, must send as "Authorization: Bearer TOKEN"; without it
                       the commands are refused
  --alert-minutes N    an alert started from the page repeats every second until stopped,
                       for at most N minutes (default 10)

query
  Answers from the history on standard output, --format csv (default), jsonl or table, with
  watch's place fields (time, event, tag_id, reader, station, from_reader, from_station, rssi,
  distance_cm, distance_calibrated_cm, distance_error_cm, low_battery); visits have tag_id,
  reader, station, arrived, left (empty while still there) and seconds (within the span).
  where                each tag's place at --at (default now): the tags present then; with
                       --all also the last place of those that had left
  trail --id N         one tag's place events in order
  visits --reader R    who was at the reader's places (or --station S of it) in the span
  export               every place event in the span
  TIME                 ISO 8601 with an offset (2026-03-07T16:00+08:00) or without one (local
                       time: 2026-03-07T16:00, 2026-03-07 16:00:30, 2026-03-07), now, or a span
                       back from now: -30m, -2h, -7d, -1d12h. Times are shown with their offset.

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

calibrate record
  --reader NAME=ADDR   the reader; NAME is the one the profile will know the place by
  --station S          the station the tag is held near, 0 to 33
  --id TAG             the tag held, 0 to 4294967295
  --metres D           its distance from the station's antenna, e.g. 2.5
  --seconds N          how long to collect its samples (default 30, 1 to 3600)
  --file F             the calibration file to append to (default calibration.csv): CSV with
                       the header reader,station,tag_id,metres,rssi, one sample a line
  Run it at three or more distances per station (1, 2, 5, 10 and 20 m make a good survey).
  Exit 5 when no sample of the tag was heard (nothing written).

calibrate fit
  --file F             the calibration file (hand-written or edited files are fine: a bad
                       line is named by its number)
  --profile P          the profile to write (JSON)
  Fits each place's RSSI at 1 m and path-loss exponent by least squares of RSSI against
  log10(distance), and prints them with the residual spread, samples and distances. A place
  with fewer than three distinct distances, or an exponent outside 1.0 to 6.0, is refused by
  name; then, as for a bad line, nothing is written and the exit code is 2. The Windows
  console build refuses fit and --profile (exit 2): profiles are the Linux service's.

alert and sms wait up to --wait seconds (default 3) for the reader's answer.

Common
  --login-timeout N    seconds to wait for the first login (default 10)

Exit codes: 0 done (a request acknowledged), 2 bad options or address (query: a bad time, an
unknown reader, no such history), 3 no login within the time given (serve, query: the store
cannot be opened), 4 the request was rejected, 5 no answer to the request, 6 the output failed.
Ctrl-C closes the link cleanly.

Examples:
  tagwatch watch --reader 127.0.0.1 --format jsonl
  tagwatch watch --reader north=127.0.0.1 --reader south=127.0.0.2 --events places \
                 --format jsonl
  tagwatch watch --events changes --seconds 60 > changes.csv
  readersim --address 127.0.0.1 & tagwatch watch --format jsonl | jq -c 'select(.low_battery)'
  tagwatch serve --reader north=127.0.0.1 --reader south=127.0.0.2 --db site.db
  tagwatch query --db site.db where --at "2026-03-07 16:00" --format table
  tagwatch query --db site.db export --from -1d --to now --format jsonl > day.jsonl
  tagwatch alert --station 3 --id 10001 on
  tagwatch sms --station 3 --id 10001 --number 7 "请到前台"
  tagwatch calibrate record --reader north=127.0.0.1 --station 1 --id 90001 --metres 5
  tagwatch calibrate fit --file calibration.csv --profile site.json
  tagwatch watch --reader north=127.0.0.1 --events places --profile site.json --format jsonl
)";
}
