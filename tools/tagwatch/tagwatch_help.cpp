/*
 * Holds the text that --help prints. main passes it through gbk::toSystemText and prints it
 * unconverted if the conversion fails. It describes the commands watch, serve, query, alert and
 * sms, their options, the place rules, the fields of each format, the exit codes and examples. The
 * bounds it states must stay in step with the option rules: an alert id up to 2147483647, an sms
 * id up to 4294967295, a message number up to 30000.
 */
#include "tools/tagwatch/tagwatch_options.h"

// Returns a pointer to a static literal, so the text lives as long as the program and the caller
// must not free it.
const char* helpText() {
    // A raw literal: the quotes and the backslash in the examples are printed exactly as written.
    // The text ends with a newline, so the printed help ends with one. Like every literal here it
    // is taken as GBK, so its non-ASCII example text must be valid GBK for main's conversion to
    // succeed.
    return R"(tagwatch: the tags a site's readers see, as a stream for other systems.

Usage:
  tagwatch watch [--reader [NAME=]ADDR]... [--format csv|jsonl|table]
                 [--events sightings|changes|places] [--seconds N] [--login-timeout N]
                 [--move-margin DB] [--move-reports N] [--move-after SEC]
  tagwatch serve [--reader [NAME=]ADDR]... [--move-margin DB] [--move-reports N]
                 [--move-after SEC] [--db PATH|URL [--sample-seconds N] [--keep-days N]]
                 [--http ADDR:PORT [--token-file FILE] [--alert-minutes N]]
  tagwatch query --db PATH|URL where [--at TIME] [--reader R] [--station S] [--all]
  tagwatch query --db PATH|URL trail --id N [--from TIME] [--to TIME]
  tagwatch query --db PATH|URL visits --reader R [--station S] --from TIME --to TIME
  tagwatch query --db PATH|URL export --from TIME --to TIME
  tagwatch alert --station S --id ID [--reader ADDR] [--wait N] [--login-timeout N] on|off
  tagwatch sms --station S --id ID --number N [--reader ADDR] [--wait N] [--login-timeout N]
               [--] TEXT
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
)";
}
