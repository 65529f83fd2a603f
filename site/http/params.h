// The parameters of each API request, checked before anything is asked of the site: a query's
// values and a command's JSON body become plain structs, or a 400 that names the parameter to
// blame. Pure (times are read by the function given), so tests drive it with tables.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "site/history.h"
#include "site/http/target.h"

namespace site {
namespace http {

struct ParamError {
    std::string parameter;  // empty when no one parameter is to blame
    std::string message;
};

// Reads a time as the command line takes it ("2026-03-07T09:05", "now", "-2h") into UTC ms,
// relative to `nowMs`; false with a reason.
using TimeParser = std::function<bool(const std::string& text, std::int64_t nowMs,
                                      std::int64_t* utcMs, std::string* error)>;

struct QueryContext {
    const std::vector<std::string>& readers;  // the site's reader names
    const TimeParser& parseTime;
    std::int64_t nowMs;
};

struct WhereQuery {
    std::int64_t atMs = 0;
    PlaceFilter filter;
    bool all = false;
};
struct TrailQuery {
    std::uint32_t id = 0;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};
struct VisitsQuery {
    PlaceFilter filter;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};
struct CountsQuery {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t stepMs = 0;
};

// A chart of more points than this is refused rather than computed.
constexpr std::int64_t COUNTS_POINTS_MAX = 10000;

// A query with no parameters (the live views): anything given is refused.
bool readNoParameters(const Target& target, ParamError* error);
bool readWhere(const Target& target, const QueryContext& context, WhereQuery* query,
               ParamError* error);
bool readTrail(const Target& target, const QueryContext& context, TrailQuery* query,
               ParamError* error);
bool readVisits(const Target& target, const QueryContext& context, VisitsQuery* query,
                ParamError* error);
bool readCounts(const Target& target, const QueryContext& context, CountsQuery* query,
                ParamError* error);

struct AlertCommand {
    std::int32_t reader = 0;  // index into the site's readers
    std::int32_t station = 0;
    std::uint32_t id = 0;
    bool on = true;
};
struct SmsCommand {
    std::int32_t reader = 0;
    std::int32_t station = 0;
    std::uint32_t id = 0;
    std::int32_t number = 0;
    std::string gbkText;  // as the reader takes it
};

// The bounds are the monitor's: station 0 to 33, an alert's tag id a signed 32-bit number, a
// message number up to 30000, a text of at most 109 bytes in GBK. "reader" may be left out when
// the site has one reader.
bool readAlert(const std::string& body, const std::vector<std::string>& readers,
               AlertCommand* command, ParamError* error);
bool readSms(const std::string& body, const std::vector<std::string>& readers, SmsCommand* command,
             ParamError* error);

}  // namespace http
}  // namespace site
