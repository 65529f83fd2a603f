// Fuzz target for what the browser's server reads from a client: the HTTP request as Beast's
// parser takes it with the server's limits, then its target, route and parameters, and a body
// as each command reads it. Each input is copied into a buffer of exactly its size, so
// AddressSanitizer sees any read past the received bytes.
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "site/http/params.h"
#include "site/http/target.h"

namespace {

volatile std::size_t sink;

bool anyTime(const std::string& text, std::int64_t nowMs, std::int64_t* ms, std::string* error) {
    if (text.empty()) {
        *error = "empty";
        return false;
    }
    *ms = nowMs - static_cast<std::int64_t>(text.size());
    return true;
}

void askEverything(const std::string& target, const std::string& body) {
    using namespace site::http;
    static const std::vector<std::string> readers = {"north", "south"};
    static const TimeParser parseTime = anyTime;
    Target parsed;
    std::string error;
    if (parseTarget(target, &parsed, &error)) {
        Route got = route("GET", parsed.path);
        sink = sink + static_cast<std::size_t>(got.status);
        QueryContext context{readers, parseTime, 1000000};
        ParamError bad;
        WhereQuery where;
        TrailQuery trail;
        VisitsQuery visits;
        CountsQuery counts;
        sink = sink + readWhere(parsed, context, &where, &bad) +
               readTrail(parsed, context, &trail, &bad) +
               readVisits(parsed, context, &visits, &bad) +
               readCounts(parsed, context, &counts, &bad) + readNoParameters(parsed, &bad);
    }
    site::http::AlertCommand alert;
    site::http::SmsCommand sms;
    site::http::ParamError bad;
    sink = sink + readAlert(body, readers, &alert, &bad) + readSms(body, readers, &sms, &bad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    namespace http = boost::beast::http;
    http::request_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(16 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (used < bytes.size() && !ec && !parser.is_done()) {
        std::size_t n =
            parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (n == 0 && !ec) break;
        used += n;
    }
    if (parser.is_header_done()) {
        const auto& message = parser.get();
        askEverything(std::string(message.target()), parser.is_done() ? message.body() : "");
    }
    // The same bytes as a bare target and as a bare body.
    std::string text(bytes.begin(), bytes.end());
    askEverything(text, text);
    return 0;
}
