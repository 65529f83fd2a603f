// tagwatch's command line. Parsing is pure: no output, no exit; main() decides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tagwatch/reader_list.h"

enum class Command { WATCH, SERVE, ALERT, SMS, QUERY };
enum class Format { CSV, JSONL, TABLE };
enum class Events { SIGHTINGS, CHANGES, PLACES };

struct WatchOptions {
    Command command = Command::WATCH;
    // Every --reader in order (watch and serve follow them all); `reader` is the last one's
    // address (alert and sms talk to one reader).
    std::vector<SiteReader> readers;
    std::string reader = "127.0.0.1";
    int loginSeconds = 10;  // no login within this time: exit EXIT_NO_LOGIN

    // places (watch and serve)
    int moveMarginDb = 6;
    int moveReports = 2;
    int moveAfterSeconds = 5;

    // serve's browser: the page, its API and /metrics at httpAddress:httpPort (dotted IPv4;
    // empty: none)
    std::string httpAddress;
    int httpPort = 0;
    std::string tokenFile;  // the commands' token; required to bind beyond loopback
    int alertMinutes = 10;  // an alert started from the page repeats for at most this long

    // watch
    Format format = Format::CSV;
    Events events = Events::SIGHTINGS;
    int seconds = 0;  // 0: until stopped

    // the history (serve records into it, query reads it): a SQLite file or a postgresql:// URL
    std::string db;
    int sampleSeconds = 10;  // serve: one sighting row per tag per place per this many seconds
    int keepDays = 90;       // serve: older rows are removed

    // query: what is asked (where, trail, visits, export) and its times as given, read when the
    // query runs (a span back such as -2h counts from then)
    std::string query;
    std::string at = "now";
    std::string from;
    std::string to;
    std::string queryReader;       // a reader's name
    std::int64_t queryTagId = -1;  // -1: not given
    bool all = false;              // where: also the tags that had left

    // alert and sms (query: --station narrows to one station)
    std::int32_t station = -1;
    std::uint32_t tagId = 0;
    bool alertOn = true;
    std::int32_t messageNumber = 0;
    std::string text;  // as given: UTF-8 on Linux, the ANSI code page on Windows
    int answerSeconds = 3;
};

constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int EXIT_NO_LOGIN = 3;
constexpr int EXIT_REJECTED = 4;
constexpr int EXIT_NO_ANSWER = 5;
constexpr int EXIT_OUTPUT_FAILED = 6;

enum class ParseOutcome { RUN, HELP, BAD };

// Fills `options` from argv[1..]; on BAD, `error` says which option and why.
ParseOutcome parseOptions(int argc, const char* const* argv, WatchOptions& options,
                          std::string& error);

const char* helpText();

// Four decimal octets, nothing else; false for anything inet_addr would bend into an address
// (and for 0.0.0.0 and 255.255.255.255, which name no reader).
bool parseReaderAddress(const std::string& text, std::uint32_t* address);
