// CLI11 reads the shape of the command line (options with their values in either "--name value"
// or "--name=value" form, flags, "--"); the values are checked here, in the order given, so that
// the first bad one is the one told.
#include "tools/readersim/readersim_options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

// Upper bound shared by --tags, --walkers and --flood-tags.
constexpr int TAG_LIMIT = 100000;
// Upper bound for --rate, in reports per second.
constexpr int RATE_LIMIT = 1000000;
// Longest --version text accepted, in bytes.
constexpr std::size_t VERSION_LIMIT = 200;

// "A-B" or a single value "A" (meaning A-A).
bool parseRange(const std::string& text, long long low, long long high, long long& first,
                long long& last) {
    // The search starts at index 1 so a leading minus sign is not taken as the separator. "-5" is
    // therefore a single value, which the low bound then refuses when low is 0. "10001-10999"
    // splits at index 5.
    std::size_t dash = text.find('-', 1);
    if (dash == std::string::npos) {
        // With no dash, the single value stands for both ends, so "7" means 7-7.
        if (!parseInteger(text, low, high, first)) return false;
        last = first;
        return true;
    }
    // Both ends must lie in low..high and must not be reversed. "5-3" fails, and "3-" fails
    // because its empty upper half does not parse.
    return parseInteger(text.substr(0, dash), low, high, first) &&
           parseInteger(text.substr(dash + 1), low, high, last) && first <= last;
}

// Strict dotted quad "a.b.c.d" (each 0..255, digits only); false for anything else.
bool parseDottedQuad(const std::string& text, std::uint32_t& address) {
    std::uint32_t result = 0;
    std::size_t position = 0;
    // Reads exactly four octets, each of at most three digits. "1234.0.0.0" stops after "123",
    // finds '4' where a dot must be, and fails. Leading zeros are accepted, so "010" reads as 10.
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (position >= text.size() || text[position] != '.') return false;
            ++position;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
               digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
            ++digits;
        }
        // An octet with no digits, as in "1..2.3", or a value above 255, such as "256", rejects
        // the whole text.
        if (digits == 0 || value > 255) return false;
        result = result << 8 | value;
    }
    // Trailing characters such as a fifth octet or a space make the text invalid. The output is
    // written only on success.
    if (position != text.size()) return false;
    address = result;
    return true;
}

// Parses "A.B.C.D:PORT", with a port from 1 to 65535.
bool parseEndpoint(const std::string& text, net::Endpoint& endpoint) {
    // The port is taken after the last colon. Everything before it must be a strict dotted quad,
    // so a missing colon or a host name fails.
    std::size_t colon = text.rfind(':');
    long long port;
    if (colon == std::string::npos || !parseDottedQuad(text.substr(0, colon), endpoint.address) ||
        !parseInteger(text.substr(colon + 1), 1, 65535, port))
        return false;
    // endpoint.address may already have been written by parseDottedQuad even when the port then
    // fails. The caller treats false as a bad value either way.
    endpoint.port = static_cast<std::uint16_t>(port);
    return true;
}

// Accepts exactly three comma-separated values from 0 to 255 and fills `bytes` in order.
bool parseOptionBytes(const std::string& text, std::uint8_t bytes[3]) {
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        std::size_t comma = text.find(',', start);
        // The first two values must be followed by a comma and the third must not. "1,2" fails at
        // the third value, and "1,2,3,4" fails because a comma follows the third.
        if ((k < 2) != (comma != std::string::npos)) return false;
        long long value;
        // For the third value `comma` is npos, so the length is huge and substr takes the rest of
        // the text.
        if (!parseInteger(text.substr(start, comma - start), 0, 255, value)) return false;
        bytes[k] = static_cast<std::uint8_t>(value);
        start = comma + 1;
    }
    return true;
}

// A decimal number within low..high, plain notation only (no exponent, hex or infinity).
bool parseDecimal(const std::string& text, double low, double high, double& value) {
    // Longer texts are refused outright, which bounds what strtod is handed.
    if (text.empty() || text.size() > 24) return false;
    bool digits = false, point = false;
    // Only one optional leading minus, digits and a single point are allowed. "+1", "1e3", "0x1",
    // "inf" and " 1" fail here, while ".5" and "5." pass.
    for (std::size_t k = text[0] == '-' ? 1 : 0; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9')
            digits = true;
        else if (text[k] == '.' && !point)
            point = true;
        else
            return false;
    }
    // A text with no digit at all, such as "-" or ".", is refused before strtod could read it as
    // 0.
    if (!digits) return false;
    double parsed = std::strtod(text.c_str(), nullptr);
    // Both bounds are inclusive. `value` is left untouched on failure.
    if (!(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

// "A:B:C,A:B:C,...": each item cut at its colons into exactly `fields` pieces, none empty.
bool splitItems(const std::string& text, std::size_t fields,
                std::vector<std::vector<std::string>>& items) {
    // Cleared first, so a failure leaves no stale items from an earlier call.
    items.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // When `comma` is npos the length is huge, so the last item runs to the end of the text.
        std::string item = text.substr(start, comma - start);
        std::vector<std::string> pieces;
        std::size_t from = 0;
        for (;;) {
            std::size_t colon = item.find(':', from);
            // For the last piece `colon` is npos, so substr takes the rest of the item.
            pieces.push_back(item.substr(from, colon - from));
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
        // An empty text, a trailing comma or "1:2" all produce an item with the wrong number of
        // pieces or an empty piece. "1:-40:1.25,2:-35:2.5" gives two items of three pieces each.
        if (pieces.size() != fields) return false;
        for (const std::string& piece : pieces)
            if (piece.empty()) return false;
        items.push_back(pieces);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Items are built into a local vector and copied out only if all of them pass. A bad value
// therefore leaves earlier settings untouched, and a later --path-loss replaces an earlier one as
// a whole.
bool parsePathLosses(const std::string& text, std::vector<StationPathLoss>& losses) {
    std::vector<std::vector<std::string>> items;
    if (!splitItems(text, 3, items)) return false;
    std::vector<StationPathLoss> parsed;
    for (const auto& item : items) {
        long long station;
        // Value-initialised, so any field not parsed below starts at zero.
        StationPathLoss own{};
        if (!parseInteger(item[0], 0, STATION_MAX, station) ||
            !parseDecimal(item[1], -128, 0, own.loss.rssi1m) ||
            !parseDecimal(item[2], 0.5, 10, own.loss.exponent))
            return false;
        own.station = static_cast<int>(station);
        // A station may appear once. "1:-40:2,1:-30:2" is refused rather than letting one entry
        // silently override the other.
        for (const StationPathLoss& before : parsed)
            if (before.station == own.station) return false;
        parsed.push_back(own);
    }
    losses = parsed;
    return true;
}

// Parses "ID:STATION:METRES,..." the same all-or-nothing way as parsePathLosses.
bool parseHeldTags(const std::string& text, std::vector<HeldTag>& held) {
    std::vector<std::vector<std::string>> items;
    if (!splitItems(text, 3, items)) return false;
    std::vector<HeldTag> parsed;
    for (const auto& item : items) {
        long long id, station;
        HeldTag tag{};
        // Ids span the full unsigned 32-bit range. parseDecimal admits 0 metres, so the extra
        // check excludes it, leaving distances above 0 up to 10000.
        if (!parseInteger(item[0], 0, 0xFFFFFFFFll, id) ||
            !parseInteger(item[1], 0, STATION_MAX, station) ||
            !parseDecimal(item[2], 0, 10000, tag.metres) || !(tag.metres > 0))
            return false;
        tag.id = static_cast<std::uint32_t>(id);
        tag.station = static_cast<int>(station);
        // Ids must be unique, while several held tags may share a station.
        for (const HeldTag& before : parsed)
            if (before.id == tag.id) return false;
        parsed.push_back(tag);
    }
    held = parsed;
    return true;
}

// One command-line option. takesValue chooses between add_option and add_flag. `expected` is
// quoted in the error when `apply` refuses a value, and `apply` parses the text and stores it in
// the options, returning false for a bad value.
struct OptionRule {
    const char* name;
    bool takesValue;
    std::string expected;  // what a valid value looks like, for the error text
    std::function<bool(const std::string&, SimOptions&)> apply;
};

// Binds an integer option with its bounds to a field.
template <typename Field>
std::function<bool(const std::string&, SimOptions&)> integer(Field SimOptions::*field,
                                                             long long low, long long high) {
    // The pointer to member and the bounds are captured by value. The cast after the range check
    // is unchecked, so the bounds given must fit the field's type.
    return [=](const std::string& text, SimOptions& options) {
        long long value;
        if (!parseInteger(text, low, high, value)) return false;
        options.*field = static_cast<Field>(value);
        return true;
    };
}

std::function<bool(const std::string&, SimOptions&)> flag(bool SimOptions::*field) {
    // The assignment evaluates to true, so a flag never fails to apply.
    return [=](const std::string&, SimOptions& options) { return options.*field = true; };
}

std::function<bool(const std::string&, SimOptions&)> credential(std::string SimOptions::*field) {
    return [=](const std::string& text, SimOptions& options) {
        // The limit counts bytes, not characters. Exactly CREDENTIAL_FIELD bytes is still
        // accepted.
        if (text.size() > static_cast<std::size_t>(CREDENTIAL_FIELD)) return false;
        options.*field = text;
        return true;
    };
}

const std::vector<OptionRule>& optionTable() {
    // The login's fields on the wire bound the credentials the reader can compare.
    static const std::string credentialBound =
        "at most " + std::to_string(CREDENTIAL_FIELD) + " bytes";
    // Built once on first use. optionNames lists the options in this table's order.
    static const std::vector<OptionRule> table = {
        {"--address", true, "a dotted IPv4 address",
         [](const std::string& t, SimOptions& o) { return parseDottedQuad(t, o.listen.address); }},
        {"--port", true, "a port 1..65535",
         [](const std::string& t, SimOptions& o) {
             long long v;
             if (!parseInteger(t, 1, 65535, v)) return false;
             o.listen.port = static_cast<std::uint16_t>(v);
             return true;
         }},
        {"--no-udp", false, "",
         [](const std::string&, SimOptions& o) {
             o.udpEnabled = false;
             return true;
         }},
        {"--refuse-login", true, "a result code 1..65535",
         integer(&SimOptions::refuseLoginCode, 1, 65535)},
        {"--check-login", false, "", flag(&SimOptions::checkLogin)},
        {"--user", true, credentialBound, credential(&SimOptions::user)},
        {"--password", true, credentialBound, credential(&SimOptions::password)},
        {"--reject-alerts", false, "", flag(&SimOptions::rejectAlerts)},
        {"--reject-sms", false, "", flag(&SimOptions::rejectSms)},
        {"--tags", true, "a count 0..100000", integer(&SimOptions::tagCount, 0, TAG_LIMIT)},
        {"--ids", true, "a range A-B within 0..4294967295",
         [](const std::string& t, SimOptions& o) {
             long long first, last;
             // The bounds fit in uint32_t, so the casts below keep the values exactly.
             if (!parseRange(t, 0, 0xFFFFFFFFll, first, last)) return false;
             o.idFirst = static_cast<std::uint32_t>(first);
             o.idLast = static_cast<std::uint32_t>(last);
             return true;
         }},
        {"--stations", true, "a range A-B within 0.." + std::to_string(STATION_MAX),
         [](const std::string& t, SimOptions& o) {
             long long first, last;
             // A single value such as "3" is allowed and means 3-3.
             if (!parseRange(t, 0, STATION_MAX, first, last)) return false;
             o.stationFirst = static_cast<int>(first);
             o.stationLast = static_cast<int>(last);
             return true;
         }},
        {"--rate", true, "reports per second 1..1000000",
         integer(&SimOptions::reportsPerSecond, 1, RATE_LIMIT)},
        {"--low-battery", true, "a percentage 0..100",
         integer(&SimOptions::lowBatteryPercent, 0, 100)},
        {"--extra", true, "a percentage 0..100", integer(&SimOptions::extraBytesPercent, 0, 100)},
        {"--silent", true, "a percentage 0..100", integer(&SimOptions::silentPercent, 0, 100)},
        // Shorter than the monitor's ten-second countdown would never show a tag offline.
        {"--silence", true, "seconds 11..3600", integer(&SimOptions::silenceSeconds, 11, 3600)},
        {"--forget", true, "seconds 1..86400", integer(&SimOptions::forgetSeconds, 1, 86400)},
        {"--faults", true, "a percentage 0..100", integer(&SimOptions::faultPercent, 0, 100)},
        {"--seed", true, "a number 0..9223372036854775807",
         [](const std::string& t, SimOptions& o) {
             long long v;
             // parseInteger reads a signed long long, so seeds stop at the largest signed 64-bit
             // value.
             if (!parseInteger(t, 0, 0x7FFFFFFFFFFFFFFFll, v)) return false;
             o.seed = static_cast<std::uint64_t>(v);
             return true;
         }},
        {"--walkers", true, "a count 0..100000", integer(&SimOptions::walkers, 0, TAG_LIMIT)},
        {"--walk-seconds", true, "seconds 1..3600", integer(&SimOptions::walkSeconds, 1, 3600)},
        {"--path-loss", true,
         "STATION:RSSI1M:EXPONENT[,...], station 0.." + std::to_string(STATION_MAX) +
             " (each at most once), RSSI1M -128..0 dBm, EXPONENT 0.5..10",
         [](const std::string& t, SimOptions& o) { return parsePathLosses(t, o.pathLosses); }},
        {"--noise", true, "a standard deviation in dB, 0..30",
         [](const std::string& t, SimOptions& o) { return parseDecimal(t, 0, 30, o.noiseDb); }},
        {"--hold", true,
         "TAG_ID:STATION:METRES[,...], tag id 0..4294967295 (each at most once), station 0.." +
             std::to_string(STATION_MAX) + ", metres above 0 up to 10000",
         [](const std::string& t, SimOptions& o) { return parseHeldTags(t, o.heldTags); }},
        {"--script", true, "a file name",
         [](const std::string& t, SimOptions& o) {
             o.scriptPath = t;
             // An empty file name is refused.
             return !t.empty();
         }},
        {"--verbose", false, "", flag(&SimOptions::verbose)},
        {"--flood", true, "a count 1..1000000000",
         integer(&SimOptions::floodCount, 1, 1000000000ll)},
        {"--flood-tags", true, "a count 1..100000", integer(&SimOptions::floodTags, 1, TAG_LIMIT)},
        {"--flood-to", true, "ADDRESS:PORT",
         [](const std::string& t, SimOptions& o) {
             // Records whether a valid destination was given; consistent uses this to insist on
             // --flood.
             return o.floodToGiven = parseEndpoint(t, o.floodTo);
         }},
        {"--serial-pty", false, "", flag(&SimOptions::serialPty)},
        {"--serial", true, "a tty path or a COM port name",
         [](const std::string& t, SimOptions& o) {
             o.serialPath = t;
             // An empty path is refused, which keeps serialPath empty as the sign that no tty was
             // named.
             return !t.empty();
         }},
        {"--ip", true, "a dotted IPv4 address",
         [](const std::string& t, SimOptions& o) {
             return parseDottedQuad(t, o.settings.ipAddress);
         }},
        {"--mask", true, "a dotted IPv4 address",
         [](const std::string& t, SimOptions& o) {
             return parseDottedQuad(t, o.settings.subnetMask);
         }},
        {"--gateway", true, "a dotted IPv4 address",
         [](const std::string& t, SimOptions& o) {
             return parseDottedQuad(t, o.settings.gateway);
         }},
        {"--options", true, "three bytes A,B,C each 0..255",
         [](const std::string& t, SimOptions& o) {
             // parseOptionBytes writes the bytes as it goes, but a failure here ends the parse
             // anyway.
             return parseOptionBytes(t, o.settings.options);
         }},
        {"--serial-split", true, "milliseconds 0..10000",
         integer(&SimOptions::serialSplitMs, 0, 10000)},
        {"--version", true, "a text of at most 200 bytes",
         [](const std::string& t, SimOptions& o) {
             // Longer version texts are refused rather than cut.
             if (t.size() > VERSION_LIMIT) return false;
             o.version = t;
             return true;
         }},
    };
    return table;
}

// Cross-option checks, once every option has been read.
bool consistent(const SimOptions& options, std::string& error) {
    // Computed in 64 bits so the full range 0-4294967295 gives 2^32 without wrapping. The default
    // 10001-10999 gives 999.
    std::uint64_t idSpan = static_cast<std::uint64_t>(options.idLast) - options.idFirst + 1;
    // The checks run in this order, and only the first failure is reported.
    if (options.floodCount == 0 && options.floodToGiven) {
        error = "--flood-to needs --flood";
        return false;
    }
    // Without a flood, every tag needs a distinct id from the range. With a flood, --flood-tags is
    // checked instead.
    if (options.floodCount == 0 && static_cast<std::uint64_t>(options.tagCount) > idSpan) {
        error = "--tags: " + std::to_string(options.tagCount) + " tags do not fit in the id range";
        return false;
    }
    if (options.floodCount > 0 && static_cast<std::uint64_t>(options.floodTags) > idSpan) {
        error = "--flood-tags: " + std::to_string(options.floodTags) +
                " tags do not fit in the id range";
        return false;
    }
    // Walkers are drawn from the tag population, so there cannot be more of them than tags.
    if (options.walkers > options.tagCount) {
        error = "--walkers: " + std::to_string(options.walkers) + " walkers but only " +
                std::to_string(options.tagCount) + " tags";
        return false;
    }
    if (!options.heldTags.empty() && (!options.scriptPath.empty() || options.floodCount > 0)) {
        error = "--hold adds tags to the population: drop --script / --flood";
        return false;
    }
    if (!options.scriptPath.empty() && options.floodCount > 0) {
        error = "--script and --flood exclude each other";
        return false;
    }
    if (options.serialPty && !options.serialPath.empty()) {
        error = "--serial and --serial-pty exclude each other";
        return false;
    }
    if (options.floodCount > 0 && options.serialEnabled()) {
        error = "--flood runs alone: drop --serial / --serial-pty";
        return false;
    }
    if (!options.udpEnabled && options.floodCount > 0) {
        error = "--flood needs the UDP side: drop --no-udp";
        return false;
    }
    if (!options.udpEnabled && !options.serialEnabled()) {
        error = "--no-udp leaves nothing to do: add --serial or --serial-pty";
        return false;
    }
    return true;
}

}  // namespace

// Parses a decimal integer within low..high, both inclusive. Requiring a leading '-' or digit
// refuses the leading spaces and '+' that strtoll would otherwise skip.
bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    // errno catches overflow, such as "99999999999999999999", and *end catches trailing text, such
    // as "12a". A lone "-" also fails, because strtoll leaves `end` pointing at it.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

ParseOutcome parseOptions(int argc, const char* const* argv, SimOptions& options,
                          std::string& error) {
    CLI::App app;
    // Called with no arguments, this removes CLI11's own help flag; -h and --help are added as a
    // plain flag below.
    app.set_help_flag();  // the help text is ours
    app.allow_extras();   // unknown options are told below, in our words
    // Every value of a repeated option is kept and checked; the last one counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    const CLI::Option* help = app.add_flag("-h,--help");
    std::map<const CLI::Option*, const OptionRule*> rules;
    for (const OptionRule& rule : optionTable())
        rules[rule.takesValue ? app.add_option(rule.name) : app.add_flag(rule.name)] = &rule;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch&) {
        // Only an option at the very end can be short of its value.
        std::string name = argv[argc - 1];
        name = name.substr(0, name.find('='));
        for (const auto& known : rules)
            if (known.second->name == name) {
                error = name + " needs a value: " + known.second->expected;
                return ParseOutcome::BAD;
            }
        error = "unknown option " + name;
        return ParseOutcome::BAD;
    } catch (const CLI::ParseError& e) {
        // Any other CLI11 parse error is passed on with CLI11's own message.
        error = e.what();
        return ParseOutcome::BAD;
    }
    // allow_extras leaves unrecognised arguments here. Only the first is reported, without its
    // "=value".
    std::vector<std::string> unknown = app.remaining();
    if (!unknown.empty()) {
        error = "unknown option " + unknown.front().substr(0, unknown.front().find('='));
        return ParseOutcome::BAD;
    }
    // The values in the order given: the first bad one is told, and help is given when it is
    // asked for before any.
    std::map<const CLI::Option*, std::size_t> taken;
    // parse_order lists an option once for each time it was given. `taken` counts how many of its
    // results have been used, so "--port 1 --port 2" applies "1" and then "2", and the last value
    // is the one kept.
    for (const CLI::Option* given : app.parse_order()) {
        if (given == help) return ParseOutcome::HELP;
        // Only the help flag and table options are registered, and help has just been handled, so
        // this lookup always finds a rule.
        const OptionRule& rule = *rules.at(given);
        const std::string& value = given->results()[taken[given]++];
        // CLI11 gives a flag "true", or the value of "--flag=value".
        if (!rule.takesValue && value != "true") {
            error = std::string(rule.name) + " takes no value";
            return ParseOutcome::BAD;
        }
        if (!rule.apply(value, options)) {
            error =
                std::string(rule.name) + ": bad value \"" + value + "\", expected " + rule.expected;
            return ParseOutcome::BAD;
        }
    }
    // Cross-option rules run only after every value has been accepted individually.
    return consistent(options, error) ? ParseOutcome::RUN : ParseOutcome::BAD;
}

// "--help" comes first because it is registered apart from the table; every table option follows
// in table order.
std::vector<std::string> optionNames() {
    std::vector<std::string> names{"--help"};
    for (const OptionRule& rule : optionTable()) names.push_back(rule.name);
    return names;
}

std::string formatDottedQuad(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24 & 0xFF, address >> 16 & 0xFF,
                  address >> 8 & 0xFF, address & 0xFF);
    return text;
}

std::string formatEndpoint(net::Endpoint endpoint) {
    // The port prints in decimal after a colon, the same form parseEndpoint reads.
    return formatDottedQuad(endpoint.address) + ":" + std::to_string(endpoint.port);
}
