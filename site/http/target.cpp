/*
 * Splits an origin-form request target into a decoded path and an ordered list of decoded query
 * pairs, then maps path and method to an endpoint. parseTarget cuts at the first '?' and drops any
 * '#' fragment. It decodes the path with decode and then checks the decoded result with badPath,
 * so an escaped dot or slash is judged as what it decodes to. Query names and values go through
 * the same decode, with '+' read as a blank, and isUtf8 is the last step of every decode; route
 * works from a fixed table alone.
 */
#include "site/http/target.h"

#include <cstdint>

namespace site {
namespace http {

namespace {

// The value of one hex digit in either case, or -1 for any other character, which decode takes as
// a bad escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes, and '+' as a blank in a query. A decoded control character is refused: no name,
// time or number needs one, and it would only reach logs and error texts.
bool decode(std::string_view text, bool query, std::string* out) {
    out->clear();
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c == '%') {
            // An escape needs two more characters: for "%4" at the end, k + 2 equals the size and
            // the text is refused, so a cut-off escape never reads past the end.
            if (k + 2 >= text.size()) return false;
            int high = hexValue(text[k + 1]);
            int low = hexValue(text[k + 2]);
            if (high < 0 || low < 0) return false;
            // For "%2F" this gives 2*16+15 = 47, a '/'; the decoded byte then meets the same
            // control-character check as a literal one.
            c = static_cast<char>(high * 16 + low);
            k += 2;
        } else if (c == '+' && query) {
            c = ' ';
        }
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        out->push_back(c);
    }
    // Multi-byte characters are checked only once the whole text is decoded, because one character
    // may be spread over several escapes such as "%C3%A9".
    return isUtf8(*out);
}

bool badPath(const std::string& path) {
    if (path.find('\\') != std::string::npos) return true;
    // Segments start after the leading '/', which parseTarget has already required; the loop runs
    // once more after the last '/' so a trailing empty segment is seen.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view segment(path.data() + start, end - start);
        if (segment == "." || segment == "..") return true;
        // Only the root ends in an empty segment; "//" and a trailing '/' name nothing.
        if (segment.empty() && !(start == 1 && path.size() == 1)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Reads each lead byte for how many continuation bytes follow and the bits it gives, then folds
// six bits from each continuation byte into the code point; leads 0xC0, 0xC1 and above 0xF4 only
// start overlong or out-of-range forms and are refused outright.
bool isUtf8(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size()) {
        auto c = static_cast<unsigned char>(text[k]);
        int more = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++k;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at k + more, which must lie inside the text.
        if (k + static_cast<std::size_t>(more) >= text.size()) return false;
        for (int m = 1; m <= more; ++m) {
            auto next = static_cast<unsigned char>(text[k + static_cast<std::size_t>(m)]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        // Two-byte forms need no overlong check here because leads below 0xC2 were refused; e.g.
        // E0 80 80 folds to 0 and is refused as an overlong three-byte form.
        if ((more == 2 && point < 0x800) || (more == 3 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        k += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

bool parseTarget(std::string_view raw, Target* target, std::string* error) {
    // Both fields are cleared first, so nothing from an earlier target survives into this one.
    target->path.clear();
    target->query.clear();
    if (raw.empty() || raw[0] != '/') {
        *error = "the request target must be a path starting with /";
        return false;
    }
    // Everything before the first '?' is the path; with no '?', substr takes the whole target.
    std::size_t mark = raw.find('?');
    std::string_view path = raw.substr(0, mark);
    std::size_t hash = path.find('#');
    if (hash != std::string_view::npos) path = path.substr(0, hash);
    if (!decode(path, false, &target->path) || badPath(target->path)) {
        *error = "bad path";
        return false;
    }
    if (mark == std::string_view::npos) return true;
    std::string_view query = raw.substr(mark + 1);
    hash = query.find('#');
    if (hash != std::string_view::npos) query = query.substr(0, hash);
    // Pairs are split at '&': an empty pair from a leading or doubled '&' is skipped, a name
    // without '=' gets an empty value, and a repeated name is kept each time, in order.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t equals = pair.find('=');
        std::string name;
        std::string value;
        if (!decode(pair.substr(0, equals), true, &name) ||
            (equals != std::string_view::npos && !decode(pair.substr(equals + 1), true, &value))) {
            *error = "bad query parameter";
            return false;
        }
        target->query.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

// A listed path with the wrong method gives 405 naming the one method it takes, which becomes the
// Allow header; unlisted paths under /api give 404, and any other path is an asset, read with GET
// or HEAD only.
Route route(std::string_view method, const std::string& path) {
    struct Entry {
        const char* path;
        const char* method;
        Endpoint endpoint;
    };
    static const Entry TABLE[] = {
        {"/api/status", "GET", Endpoint::STATUS}, {"/api/readers", "GET", Endpoint::READERS},
        {"/api/places", "GET", Endpoint::PLACES}, {"/api/tags", "GET", Endpoint::TAGS},
        {"/api/where", "GET", Endpoint::WHERE},   {"/api/trail", "GET", Endpoint::TRAIL},
        {"/api/visits", "GET", Endpoint::VISITS}, {"/api/counts", "GET", Endpoint::COUNTS},
        {"/api/alerts", "GET", Endpoint::ALERTS}, {"/api/alert", "POST", Endpoint::ALERT},
        {"/api/sms", "POST", Endpoint::SMS},      {"/api/events", "GET", Endpoint::EVENTS},
        {"/metrics", "GET", Endpoint::METRICS},
    };
    for (const Entry& entry : TABLE) {
        if (path != entry.path) continue;
        bool get = std::string_view(entry.method) == "GET";
        // e.g. HEAD /api/status routes to STATUS, while POST /api/status gives 405 with allow
        // "GET".
        if (method == entry.method || (get && method == "HEAD")) return {200, entry.endpoint, ""};
        return {405, Endpoint::NONE, entry.method};
    }
    // Everything else is the page's: found or not among its files, it only reads.
    if (path.compare(0, 5, "/api/") == 0 || path == "/api") return {404, Endpoint::NONE, ""};
    if (method == "GET" || method == "HEAD") return {200, Endpoint::ASSET, ""};
    return {405, Endpoint::NONE, "GET"};
}

}  // namespace http
}  // namespace site
