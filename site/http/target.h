// What a request asks for, before anything is looked up: its path and query taken apart and
// decoded, and the endpoint that path and method lead to. Pure, so that tests and the fuzzer feed
// it request targets directly.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {
namespace http {

struct Target {
    std::string path;                                        // decoded, starting with '/'
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in the order given
};

// Takes an origin-form target ("/api/tags?reader=north") apart. False with `error` for what no
// endpoint or asset could mean: no leading '/', a bad %-escape, a control character or a
// backslash, "." or ".." as a path segment, an empty segment, text that is not UTF-8.
bool parseTarget(std::string_view raw, Target* target, std::string* error);

enum class Endpoint {
    NONE,
    ASSET,  // the page and its files
    STATUS,
    READERS,
    PLACES,
    TAGS,
    WHERE,
    TRAIL,
    VISITS,
    COUNTS,
    ALERTS,
    ALERT,
    SMS,
    EVENTS,
    METRICS
};

struct Route {
    int status;  // 200, 404 (no such path) or 405 (not with this method)
    Endpoint endpoint;
    const char* allow;  // the method the path takes, for a 405's Allow header
};

// `method` as sent ("GET", "HEAD", "POST", ...). HEAD is taken wherever GET is.
Route route(std::string_view method, const std::string& path);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view text);

}  // namespace http
}  // namespace site
