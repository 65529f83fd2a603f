// Fuzz target for what a person types at the history: the times of a question and the command
// line of query and serve. The input's first line is a time, read against a fixed present in a
// fixed zone and in this machine's zone; the rest, cut at NUL bytes, is a command line after
// "query" or "serve" (by the first byte). Every word is a string of exactly its bytes, so
// AddressSanitizer sees any read past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "site/query_time.h"
#include "tools/tagwatch/tagwatch_options.h"

namespace {

constexpr std::int64_t NOW = 1772899200000LL;  // 2026-03-07T16:00:00Z

bool eastEight(const os::LocalTime& local, long long* utcMs) {
    os::LocalTime zoned = local;
    zoned.utcOffsetMinutes = 480;
    *utcMs = site::utcMsOf(zoned);
    return true;
}

void readTime(const std::string& text) {
    std::int64_t at = 0;
    std::string error;
    if (site::parseQueryTime(text, NOW, eastEight, &at, &error)) {
        // Every accepted time lies between 1970 (less the largest offset) and the year 10000,
        // or within a century back from now.
        if (at < -18LL * 3600 * 1000 || at > 253402300800000LL) std::abort();
    } else if (error.empty() || error.size() > 300) {
        std::abort();
    }
    site::parseQueryTime(text, NOW, &at, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t lineEnd = input.find('\n');
    readTime(input.substr(0, lineEnd));
    if (lineEnd == std::string::npos || input.empty()) return 0;
    std::vector<std::string> words = {"tagwatch", (data[0] & 1) ? "query" : "serve"};
    std::string rest = input.substr(lineEnd + 1);
    std::size_t start = 0;
    while (start <= rest.size() && words.size() < 40) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string::npos) end = rest.size();
        words.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    WatchOptions options;
    std::string error;
    ParseOutcome outcome = parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
    if (outcome == ParseOutcome::BAD && error.empty()) std::abort();
    if (outcome == ParseOutcome::RUN) {
        for (const std::string* text : {&options.at, &options.from, &options.to}) readTime(*text);
        if (options.command == Command::SERVE && options.readers.empty()) std::abort();
    }
    return 0;
}
