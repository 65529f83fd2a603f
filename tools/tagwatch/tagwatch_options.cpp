// CLI11 reads the shape of the command line (the command, its options with their values in
// either "--name value" or "--name=value" form, "--", the command's argument); the values are
// checked here, in the order given, so that the first bad one is the one told.
#include "tools/tagwatch/tagwatch_options.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "protocol/reader_codec.h"

namespace {

// The panel's bounds: a message number of at most 30000, an alert tag id that fits a signed
// 32-bit number.
constexpr std::uint32_t MESSAGE_NUMBER_MAX = 30000;
constexpr std::uint32_t ALERT_TAG_ID_MAX = 0x7FFFFFFF;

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

// Takes one value of the option `name` into the options; false with `error` set when the value
// is bad.
using Apply = std::function<bool(const std::string& name, const std::string& text,
                                 WatchOptions& options, std::string& error)>;

struct OptionRule {
    const char* name;
    Apply apply;
    bool flag = false;  // takes no value
};

template <typename Field>
OptionRule number(const char* name, std::uint64_t min, std::uint64_t max,
                  Field WatchOptions::*field) {
    return {name, [=](const std::string& option, const std::string& text, WatchOptions& options,
                      std::string& error) {
                std::uint64_t value = 0;
                if (!parseNumber(text, max, &value) || value < min) {
                    error = option + ": bad value '" + text + "' (" + std::to_string(min) + " to " +
                            std::to_string(max) + ")";
                    return false;
                }
                options.*field = static_cast<Field>(value);
                return true;
            }};
}

// One of a few words, each with what it sets.
template <typename Field>
OptionRule choice(const char* name, Field WatchOptions::*field,
                  std::vector<std::pair<std::string, Field>> words, const char* listed) {
    return {name, [=](const std::string& option, const std::string& text, WatchOptions& options,
                      std::string& error) {
                for (const auto& word : words) {
                    if (word.first != text) continue;
                    options.*field = word.second;
                    return true;
                }
                error = option + ": bad value '" + text + "' (" + listed + ")";
                return false;
            }};
}

const OptionRule READER{"--reader", [](const std::string& option, const std::string& text,
                                       WatchOptions& options, std::string& error) {
                            SiteReader reader;
                            if (!parseReaderOption(text, &reader, &error)) {
                                if (text.find('=') == std::string::npos)
                                    error = option + ": bad address '" + text +
                                            "' (dotted IPv4, e.g. 127.0.0.1)";
                                return false;
                            }
                            options.readers.push_back(reader);
                            options.reader = reader.address;
                            return true;
                        }};
const std::vector<OptionRule> PLACE_RULES = {
    number("--move-margin", 0, 100, &WatchOptions::moveMarginDb),
    number("--move-reports", 1, 100, &WatchOptions::moveReports),
    number("--move-after", 1, 3600, &WatchOptions::moveAfterSeconds)};

std::vector<OptionRule> with(std::vector<OptionRule> options, const std::vector<OptionRule>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}
// ADDR:PORT, where ADDR may also be 0.0.0.0 (every address of the machine).
const OptionRule HTTP{
    "--http", [](const std::string& option, const std::string& text, WatchOptions& options,
                 std::string& error) {
        std::size_t colon = text.rfind(':');
        std::uint32_t address = 0;
        std::uint64_t port = 0;
        std::string host = colon == std::string::npos ? text : text.substr(0, colon);
        bool goodHost = host == "0.0.0.0" || parseReaderAddress(host, &address);
        if (colon == std::string::npos || !goodHost ||
            !parseNumber(text.substr(colon + 1), 65535, &port) || port == 0) {
            error = option + ": bad value '" + text + "' (ADDR:PORT, e.g. 127.0.0.1:8080)";
            return false;
        }
        options.httpAddress = host;
        options.httpPort = static_cast<int>(port);
        return true;
    }};
const OptionRule TOKEN_FILE{"--token-file", [](const std::string&, const std::string& text,
                                               WatchOptions& options, std::string&) {
                                options.tokenFile = text;
                                return true;
                            }};
const std::vector<OptionRule> HTTP_RULES = {
    HTTP, TOKEN_FILE, number("--alert-minutes", 1, 1440, &WatchOptions::alertMinutes)};

// The browser's options make sense together only; a server beyond loopback without a token
// would hand the commands to the whole network.
bool checkHttpOptions(const CLI::App& command, const WatchOptions& options, std::string& error) {
    bool http = !options.httpAddress.empty();
    for (const char* name : {"--token-file", "--alert-minutes"}) {
        if (!http && command.get_option(name)->count() > 0) {
            error = std::string(name) + " needs --http";
            return false;
        }
    }
    if (http && options.httpAddress.compare(0, 4, "127.") != 0 && options.tokenFile.empty()) {
        error = "--http: " + options.httpAddress +
                " is not a loopback address; serving beyond this machine needs --token-file";
        return false;
    }
    return true;
}
// The history: a file path or a postgresql:// URL, checked when it is opened.
const OptionRule DB{"--db", [](const std::string& option, const std::string& text,
                               WatchOptions& options, std::string& error) {
                        if (text.empty()) {
                            error = option + ": give a file path or a postgresql:// URL";
                            return false;
                        }
                        options.db = text;
                        return true;
                    }};
// A text kept as given (a time or a name, read when the query runs).
OptionRule text(const char* name, std::string WatchOptions::*field) {
    return {name,
            [=](const std::string&, const std::string& value, WatchOptions& options, std::string&) {
                options.*field = value;
                return true;
            }};
}
const OptionRule FORMAT =
    choice("--format", &WatchOptions::format,
           {{"csv", Format::CSV}, {"jsonl", Format::JSONL}, {"table", Format::TABLE}},
           "csv, jsonl or table");
const char* const QUERY_KINDS[] = {"where", "trail", "visits", "export"};

const OptionRule LOGIN_TIMEOUT = number("--login-timeout", 1, 3600, &WatchOptions::loginSeconds);
const OptionRule STATION = number("--station", 0, STATION_MAX, &WatchOptions::station);
const OptionRule WAIT = number("--wait", 1, 60, &WatchOptions::answerSeconds);

// A command of tagwatch: its options, the ones it cannot do without, and what its one
// argument means (none for watch). A new command is one more entry.
struct CommandRule {
    const char* name;
    Command command;
    std::vector<OptionRule> options;
    std::vector<const char*> required;
    // Takes the argument (null when none was given) into the options; null when the command
    // takes none.
    std::function<bool(const std::string* argument, WatchOptions& options, std::string& error)>
        takeArgument;
};

const std::vector<CommandRule>& commands() {
    static const std::vector<CommandRule> table = {
        {"watch",
         Command::WATCH,
         with({READER, LOGIN_TIMEOUT, FORMAT,
               choice("--events", &WatchOptions::events,
                      {{"sightings", Events::SIGHTINGS},
                       {"changes", Events::CHANGES},
                       {"places", Events::PLACES}},
                      "sightings, changes or places"),
               number("--seconds", 1, 31536000, &WatchOptions::seconds)},
              PLACE_RULES),
         {},
         nullptr},
        {"serve",
         Command::SERVE,
         with(with({READER, DB, number("--sample-seconds", 1, 3600, &WatchOptions::sampleSeconds),
                    number("--keep-days", 1, 36500, &WatchOptions::keepDays)},
                   PLACE_RULES),
              HTTP_RULES),
         {},
         nullptr},
        {"alert",
         Command::ALERT,
         {READER, LOGIN_TIMEOUT, STATION, number("--id", 0, ALERT_TAG_ID_MAX, &WatchOptions::tagId),
          WAIT},
         {"--station", "--id"},
         [](const std::string* argument, WatchOptions& options, std::string& error) {
             if (!argument) {
                 error = "alert: say on or off";
                 return false;
             }
             if (*argument != "on" && *argument != "off") {
                 error = "alert: '" + *argument + "' is neither on nor off";
                 return false;
             }
             options.alertOn = *argument == "on";
             return true;
         }},
        {"sms",
         Command::SMS,
         {READER, LOGIN_TIMEOUT, STATION, number("--id", 0, 0xFFFFFFFF, &WatchOptions::tagId),
          number("--number", 0, MESSAGE_NUMBER_MAX, &WatchOptions::messageNumber), WAIT},
         {"--station", "--id", "--number"},
         [](const std::string* argument, WatchOptions& options, std::string& error) {
             if (!argument) {
                 error = "sms: the text is missing";
                 return false;
             }
             options.text = *argument;
             return true;
         }},
        {"query",
         Command::QUERY,
         {DB,
          FORMAT,
          text("--at", &WatchOptions::at),
          text("--from", &WatchOptions::from),
          text("--to", &WatchOptions::to),
          text("--reader", &WatchOptions::queryReader),
          STATION,
          number("--id", 0, 0xFFFFFFFF, &WatchOptions::queryTagId),
          {"--all",
           [](const std::string&, const std::string&, WatchOptions& options, std::string&) {
               options.all = true;
               return true;
           },
           true}},
         {"--db"},
         [](const std::string* argument, WatchOptions& options, std::string& error) {
             if (!argument) {
                 error = "query: say what to ask: where, trail, visits or export";
                 return false;
             }
             for (const char* kind : QUERY_KINDS)
                 if (*argument == kind) options.query = kind;
             if (options.query.empty()) {
                 error = "query: '" + *argument + "' is not where, trail, visits or export";
                 return false;
             }
             return true;
         }},
    };
    return table;
}

// The first word CLI11 left over, told as an unknown option or as an argument the command does
// not take; empty when there is none. "--" marks the start of plain arguments; `plain` says
// they are plain from the start.
std::string leftOver(const std::vector<std::string>& words, bool plain) {
    for (const std::string& word : words) {
        if (word == "--") {
            plain = true;
            continue;
        }
        if (!plain && word.size() > 1 && word[0] == '-') return "unknown option " + word;
        return "unexpected argument '" + word + "'";
    }
    return "";
}

ParseOutcome bad(std::string& error, const std::string& why) {
    error = why;
    return ParseOutcome::BAD;
}

}  // namespace

bool parseReaderAddress(const std::string& text, std::uint32_t* address) {
    std::uint32_t result = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::size_t end = text.find('.', start);
        if (octet == 3) end = text.size();
        if (end == std::string::npos || end == start || end - start > 3) return false;
        std::uint64_t value = 0;
        if (!parseNumber(text.substr(start, end - start), 255, &value)) return false;
        result = result << 8 | static_cast<std::uint32_t>(value);
        start = end + 1;
    }
    if (result == 0 || result == 0xFFFFFFFF) return false;
    *address = result;
    return true;
}

ParseOutcome parseOptions(int argc, const char* const* argv, WatchOptions& options,
                          std::string& error) {
    // Help wherever it is asked for, except as a text message after "--".
    for (int k = 1; k < argc && std::strcmp(argv[k], "--") != 0; ++k)
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0)
            return ParseOutcome::HELP;
    if (argc < 2) return bad(error, "no command: watch, serve, query, alert or sms");
    const CommandRule* chosen = nullptr;
    for (const CommandRule& rule : commands())
        if (rule.name == std::string(argv[1])) chosen = &rule;
    if (!chosen) return bad(error, std::string("unknown command '") + argv[1] + "'");

    CLI::App app;
    app.set_help_flag();  // the help is ours, and asked for above
    app.allow_extras();   // what is left over is told below, in our words
    // One command a line: inside a command the other commands' names are plain words.
    app.require_subcommand(0, 1);
    // Every value of a repeated option is kept and checked; the last one counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::map<const CLI::Option*, const OptionRule*> rules;
    CLI::App* command = nullptr;
    CLI::Option* argument = nullptr;
    for (const CommandRule& rule : commands()) {
        CLI::App* sub = app.add_subcommand(rule.name);
        sub->allow_extras();
        if (&rule != chosen) continue;
        command = sub;
        for (const OptionRule& option : rule.options)
            rules[option.flag ? sub->add_flag(option.name) : sub->add_option(option.name)] =
                &option;
        if (rule.takeArgument) argument = sub->add_option("ARGUMENT");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch&) {
        // Only an option at the very end can be short of its value.
        return bad(error, std::string(argv[argc - 1]) + ": missing value");
    } catch (const CLI::ParseError& e) {
        return bad(error, e.what());
    }

    // What the command left over; then what came after a "--" that ended the command (it had
    // no argument left to take), which CLI11 hands back to the top.
    std::string unexpected = leftOver(command->remaining(), false);
    if (unexpected.empty()) unexpected = leftOver(app.remaining(), true);
    if (!unexpected.empty()) return bad(error, unexpected);
    std::map<const CLI::Option*, std::size_t> taken;
    for (const CLI::Option* given : command->parse_order()) {
        auto rule = rules.find(given);
        if (rule == rules.end()) continue;  // the argument, taken last
        const std::string& text = given->results()[taken[given]++];
        if (!rule->second->apply(rule->second->name, text, options, error))
            return ParseOutcome::BAD;
    }
    for (const char* name : chosen->required)
        if (command->get_option(name)->count() == 0)
            return bad(error, std::string(name) + " is required");
    options.command = chosen->command;
    if (options.command == Command::SERVE && !checkHttpOptions(*command, options, error))
        return ParseOutcome::BAD;
    if (options.command == Command::WATCH || options.command == Command::SERVE) {
        if (options.readers.empty()) {
            SiteReader fallback;
            parseReaderOption(options.reader, &fallback, &error);
            options.readers.push_back(fallback);
        }
        if (!checkReaderList(options.readers, &error)) return ParseOutcome::BAD;
    }
    if (chosen->takeArgument) {
        const std::vector<std::string>& given = argument->results();
        if (!chosen->takeArgument(given.empty() ? nullptr : &given.back(), options, error))
            return ParseOutcome::BAD;
    }
    return ParseOutcome::RUN;
}
