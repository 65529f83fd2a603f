/*
 * Parses tagwatch's command line into WatchOptions in a fixed order. It scans for help first, then
 * reads the command word, then checks each option against the command it belongs to, and last
 * checks the required options and the single positional argument. Numbers go through parseNumber,
 * which accepts only plain decimal digits within a bound. The Parser helper consumes option values
 * by advancing its index and writes any error into the caller's string.
 */
#include "tools/tagwatch/options.h"

#include <cstring>

#include "protocol/reader_codec.h"

namespace {

// The panel's bounds: a message number of at most 30000, an alert tag id that fits a signed
// 32-bit number.
constexpr std::uint32_t MESSAGE_NUMBER_MAX = 30000;
constexpr std::uint32_t ALERT_TAG_ID_MAX = 0x7FFFFFFF;

// At most 10 digits keeps result below 10^10, so the sum cannot overflow 64 bits before the bound
// check. Signs, spaces and empty text fail. Leading zeros pass, so "007" gives 7.
bool parseNumber(const std::string& text, std::uint64_t max, std::uint64_t* value) {
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (result > max) return false;
    *value = result;
    return true;
}

struct Parser {
    int argc;
    const char* const* argv;
    // Index of the argument being read. value() moves it onto the option's value, and the parse
    // loop's increment then steps past that value.
    int at = 1;
    std::string& error;

    // Always returns false, so a check can end with return bad(...).
    bool bad(const std::string& why) {
        error = why;
        return false;
    }

    bool value(const char* option, std::string* out) {
        // An option given as the last argument has no value to take.
        if (at + 1 >= argc) return bad(std::string(option) + ": missing value");
        *out = argv[++at];
        return true;
    }

    bool number(const char* option, std::uint64_t min, std::uint64_t max, std::uint64_t* out) {
        std::string text;
        if (!value(option, &text)) return false;
        // parseNumber tests the upper bound and this line tests the minimum, so both failures give
        // the same message with the range, e.g. "--wait: bad value '0' (1 to 60)".
        if (!parseNumber(text, max, out) || *out < min)
            return bad(std::string(option) + ": bad value '" + text + "' (" + std::to_string(min) +
                       " to " + std::to_string(max) + ")");
        return true;
    }
};

bool parseCommand(const std::string& word, Command* command) {
    if (word == "watch")
        *command = Command::WATCH;
    else if (word == "alert")
        *command = Command::ALERT;
    else if (word == "sms")
        *command = Command::SMS;
    else
        return false;
    return true;
}

}  // namespace

bool parseReaderAddress(const std::string& text, std::uint32_t* address) {
    std::uint32_t result = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::size_t end = text.find('.', start);
        // The last octet runs to the end of the text, so a fifth part such as "1.2.3.4.5" leaves a
        // dot in it and fails parseNumber.
        if (octet == 3) end = text.size();
        if (end == std::string::npos || end == start || end - start > 3) return false;
        std::uint64_t value = 0;
        if (!parseNumber(text.substr(start, end - start), 255, &value)) return false;
        result = result << 8 | static_cast<std::uint32_t>(value);
        start = end + 1;
    }
    // The all-zero and all-ones addresses are refused.
    if (result == 0 || result == 0xFFFFFFFF) return false;
    *address = result;
    return true;
}

ParseOutcome parseOptions(int argc, const char* const* argv, WatchOptions& options,
                          std::string& error) {
    // --help or -h anywhere before "--" wins over every other check, even with no command or an
    // unknown one.
    Parser p{argc, argv, 1, error};
    // A text message may itself read "-h" after "--".
    for (int k = 1; k < argc && std::strcmp(argv[k], "--") != 0; ++k)
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0)
            return ParseOutcome::HELP;
    if (argc < 2) {
        error = "no command: watch, alert or sms";
        return ParseOutcome::BAD;
    }
    if (!parseCommand(argv[1], &options.command)) {
        error = std::string("unknown command '") + argv[1] + "'";
        return ParseOutcome::BAD;
    }
    // Room for one positional: the alert's on/off or the sms text. A second positional is refused
    // as soon as it arrives.
    std::string positional[1];
    int positionals = 0;
    bool hasStation = false, hasId = false, hasNumber = false;
    // Each option belongs to certain commands. An option given to a command that does not take it
    // falls through to the unknown-option branch, e.g. --format with alert.
    for (p.at = 2; p.at < argc; ++p.at) {
        std::string arg = argv[p.at];
        std::uint64_t n = 0;
        std::string text;
        bool ok = true;
        bool watch = options.command == Command::WATCH;
        if (arg == "--reader") {
            std::uint32_t address;
            ok = p.value("--reader", &text);
            if (ok && !parseReaderAddress(text, &address))
                ok = p.bad("--reader: bad address '" + text + "' (dotted IPv4, e.g. 127.0.0.1)");
            // The text is stored as given; the parsed number only serves to check it.
            if (ok) options.reader = text;
        } else if (arg == "--login-timeout") {
            ok = p.number("--login-timeout", 1, 3600, &n);
            options.loginSeconds = static_cast<int>(n);
        } else if (watch && arg == "--format") {
            ok = p.value("--format", &text);
            if (!ok) break;
            if (text == "csv")
                options.format = Format::CSV;
            else if (text == "jsonl")
                options.format = Format::JSONL;
            else if (text == "table")
                options.format = Format::TABLE;
            else
                ok = p.bad("--format: bad value '" + text + "' (csv, jsonl or table)");
        } else if (watch && arg == "--events") {
            ok = p.value("--events", &text);
            if (!ok) break;
            if (text == "sightings")
                options.events = Events::SIGHTINGS;
            else if (text == "changes")
                options.events = Events::CHANGES;
            else
                ok = p.bad("--events: bad value '" + text + "' (sightings or changes)");
        } else if (watch && arg == "--seconds") {
            ok = p.number("--seconds", 1, 31536000, &n);
            options.seconds = static_cast<int>(n);
        } else if (!watch && arg == "--station") {
            ok = p.number("--station", 0, STATION_MAX, &n);
            options.station = static_cast<std::int32_t>(n);
            hasStation = true;
        } else if (!watch && arg == "--id") {
            // Alert ids must fit a signed 32-bit value, while sms ids take the full unsigned
            // 32-bit range.
            std::uint64_t max = options.command == Command::ALERT ? ALERT_TAG_ID_MAX : 0xFFFFFFFF;
            ok = p.number("--id", 0, max, &n);
            options.tagId = static_cast<std::uint32_t>(n);
            hasId = true;
        } else if (options.command == Command::SMS && arg == "--number") {
            ok = p.number("--number", 0, MESSAGE_NUMBER_MAX, &n);
            options.messageNumber = static_cast<std::int32_t>(n);
            hasNumber = true;
        } else if (!watch && arg == "--wait") {
            ok = p.number("--wait", 1, 60, &n);
            options.answerSeconds = static_cast<int>(n);
        } else if (arg == "--") {
            // After "--", the next argument becomes the positional even if it starts with '-',
            // provided none was given yet. Any argument after that one is refused.
            if (p.at + 1 < argc && positionals == 0) positional[positionals++] = argv[++p.at];
            if (p.at + 1 < argc)
                ok = p.bad(std::string("unexpected argument '") + argv[p.at + 1] + "'");
        } else if (arg.size() > 1 && arg[0] == '-') {
            ok = p.bad("unknown option " + arg);
        } else if (positionals < 1) {
            // A lone "-" also ends up here as a positional, because only longer dash arguments
            // count as options.
            positional[positionals++] = arg;
        } else {
            ok = p.bad("unexpected argument '" + arg + "'");
        }
        if (!ok) return ParseOutcome::BAD;
    }
    // Any positional collected for watch is refused here.
    if (options.command == Command::WATCH) {
        if (positionals == 0) return ParseOutcome::RUN;
        error = "unexpected argument '" + positional[0] + "'";
        return ParseOutcome::BAD;
    }
    // Missing required options are reported one at a time, in the order station, id, then number
    // for sms.
    const char* missing = !hasStation ? "--station" : !hasId ? "--id" : nullptr;
    if (!missing && options.command == Command::SMS && !hasNumber) missing = "--number";
    if (missing) {
        error = std::string(missing) + " is required";
        return ParseOutcome::BAD;
    }
    // positionals is 0 or 1 here, so this only catches a missing on/off or a missing text.
    if (positionals != 1) {
        error =
            options.command == Command::ALERT ? "alert: say on or off" : "sms: the text is missing";
        return ParseOutcome::BAD;
    }
    if (options.command == Command::ALERT) {
        // Only the exact lowercase words are accepted.
        if (positional[0] != "on" && positional[0] != "off") {
            error = "alert: '" + positional[0] + "' is neither on nor off";
            return ParseOutcome::BAD;
        }
        options.alertOn = positional[0] == "on";
    } else {
        options.text = positional[0];
    }
    return ParseOutcome::RUN;
}
