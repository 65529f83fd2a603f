/*
 * Turns each API request's input into a plain struct or a ParamError naming the parameter to
 * blame. Query reads the URL's name/value pairs from a Target, and Body reads a JSON object. Each
 * read function checks the allowed names first, then parses values in a fixed order, so the first
 * failing check decides the error. Times go through the QueryContext's parseTime relative to its
 * nowMs, and reader names are matched against the context's or caller's list.
 */
#include "site/http/params.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "platform/gbk.h"
#include "protocol/reader_codec.h"

namespace site {
namespace http {

namespace {

// An alert's tag id is kept within a signed 32-bit number; an SMS's id may use the full unsigned
// 32-bit range.
constexpr std::uint32_t ALERT_ID_MAX = 0x7FFFFFFF;
constexpr std::int64_t MESSAGE_NUMBER_MAX = 30000;
// One byte less than SMS_TEXT_MAX is left for the text itself.
constexpr std::size_t SMS_TEXT_BYTES = SMS_TEXT_MAX - 1;
// A week in seconds, 604800: the longest step a counts chart accepts.
constexpr std::int64_t STEP_SECONDS_MAX = 7 * 24 * 3600;

// Returns false so each check can end with "return fail(...)".
bool fail(ParamError* error, const std::string& parameter, const std::string& message) {
    error->parameter = parameter;
    error->message = message;
    return false;
}

bool parseDecimal(const std::string& text, std::uint64_t max, std::uint64_t* value) {
    // Ten digits at most keeps the running value below 10^10, so the loop cannot overflow uint64_t
    // before the comparison with max; signs, spaces and an empty text are refused.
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

// The query's values by name: each name at most once, and only the names the endpoint takes.
class Query {
  public:
    Query(const Target& target, const QueryContext* context) : target_(target), context_(context) {}

    // Refuses the first name not in `names`, then any name seen at an earlier position; with an
    // empty list, any parameter at all is refused. It never reads the context, which is why
    // readNoParameters can pass none.
    bool only(std::initializer_list<const char*> names, ParamError* error) const {
        for (std::size_t k = 0; k < target_.query.size(); ++k) {
            const std::string& name = target_.query[k].first;
            bool known = false;
            for (const char* allowed : names) known = known || name == allowed;
            if (!known) return fail(error, name, "unknown parameter " + name);
            for (std::size_t m = 0; m < k; ++m)
                if (target_.query[m].first == name)
                    return fail(error, name, name + " is given twice");
        }
        return true;
    }

    // The first pair with that name; only() has already ruled out a second.
    const std::string* find(const char* name) const {
        for (const auto& pair : target_.query)
            if (pair.first == name) return &pair.second;
        return nullptr;
    }

    // A missing value takes `fallback` unless `required`; a present one is read by the context's
    // parser relative to its nowMs, and the parser's reason goes into the message.
    bool time(const char* name, bool required, std::int64_t fallback, std::int64_t* ms,
              ParamError* error) const {
        const std::string* text = find(name);
        if (!text) {
            if (required) return fail(error, name, std::string(name) + " is required");
            *ms = fallback;
            return true;
        }
        std::string why;
        if (!context_->parseTime(*text, context_->nowMs, ms, &why))
            return fail(error, name, std::string(name) + ": " + why);
        return true;
    }

    // "to" falls back to now; an equal from and to is accepted, only a reversed span is refused.
    bool span(std::int64_t fromFallback, bool required, std::int64_t* fromMs, std::int64_t* toMs,
              ParamError* error) const {
        if (!time("from", required, fromFallback, fromMs, error)) return false;
        if (!time("to", required, context_->nowMs, toMs, error)) return false;
        if (*toMs < *fromMs) return fail(error, "to", "to is before from");
        return true;
    }

    // A reader must be one of the site's names and a station a decimal from 0 to STATION_MAX;
    // either may be absent, leaving the filter's field as it was.
    bool filter(PlaceFilter* filter, ParamError* error) const {
        if (const std::string* reader = find("reader")) {
            bool known = false;
            for (const std::string& name : context_->readers) known = known || name == *reader;
            if (!known) return fail(error, "reader", "unknown reader '" + *reader + "'");
            filter->reader = *reader;
        }
        if (const std::string* station = find("station")) {
            std::uint64_t value = 0;
            if (!parseDecimal(*station, STATION_MAX, &value))
                return fail(error, "station", "station: 0 to " + std::to_string(STATION_MAX));
            filter->station = static_cast<std::int32_t>(value);
        }
        return true;
    }

  private:
    const Target& target_;
    const QueryContext* context_;
};

// A command's body: one JSON object whose members are of the kinds asked.
class Body {
  public:
    bool parse(const std::string& text, ParamError* error) {
        // Parsed without exceptions: malformed text gives a discarded value, refused here together
        // with arrays, strings and numbers.
        json_ = nlohmann::json::parse(text, nullptr, false);
        if (json_.is_discarded() || !json_.is_object())
            return fail(error, "", "the body must be one JSON object");
        return true;
    }

    // Refuses a missing member, a non-integer such as 1.5 or "3", and any value outside min..max.
    bool number(const char* name, std::int64_t min, std::int64_t max, std::int64_t* value,
                ParamError* error) const {
        auto member = json_.find(name);
        if (member == json_.end()) return fail(error, name, std::string(name) + " is required");
        // An unsigned JSON value is also compared with max as uint64_t, so a number beyond
        // int64_t's range is judged by its own size rather than by its converted value.
        if (!member->is_number_integer() || member->get<std::int64_t>() < min ||
            member->get<std::int64_t>() > max ||
            (member->is_number_unsigned() && max >= 0 &&
             member->get<std::uint64_t>() > static_cast<std::uint64_t>(max)))
            return fail(error, name,
                        std::string(name) + ": a whole number from " + std::to_string(min) +
                            " to " + std::to_string(max));
        *value = member->get<std::int64_t>();
        return true;
    }

    bool text(const char* name, std::string* value, ParamError* error) const {
        auto member = json_.find(name);
        if (member == json_.end()) return fail(error, name, std::string(name) + " is required");
        if (!member->is_string()) return fail(error, name, std::string(name) + ": a text");
        *value = member->get<std::string>();
        return true;
    }

    // A missing "reader" means index 0 when the site has exactly one reader and is refused
    // otherwise; a given name must match one entry, and its position is the index.
    bool reader(const std::vector<std::string>& readers, std::int32_t* index,
                ParamError* error) const {
        if (json_.find("reader") == json_.end()) {
            if (readers.size() == 1) {
                *index = 0;
                return true;
            }
            return fail(error, "reader", "reader is required: the site has several readers");
        }
        std::string name;
        if (!text("reader", &name, error)) return false;
        for (std::size_t k = 0; k < readers.size(); ++k) {
            if (readers[k] != name) continue;
            *index = static_cast<std::int32_t>(k);
            return true;
        }
        return fail(error, "reader", "unknown reader '" + name + "'");
    }

    // Refuses the first member whose key is not in `names`; JSON objects parsed here hold each key
    // once.
    bool only(std::initializer_list<const char*> names, ParamError* error) const {
        for (auto member = json_.begin(); member != json_.end(); ++member) {
            bool known = false;
            for (const char* allowed : names) known = known || member.key() == allowed;
            if (!known) return fail(error, member.key(), "unknown member " + member.key());
        }
        return true;
    }

  private:
    nlohmann::json json_;
};

}  // namespace

bool readNoParameters(const Target& target, ParamError* error) {
    return Query(target, nullptr).only({}, error);
}

bool readWhere(const Target& target, const QueryContext& context, WhereQuery* query,
               ParamError* error) {
    Query q(target, &context);
    // "at" is required, so an instant must always be named.
    if (!q.only({"at", "reader", "station", "all"}, error)) return false;
    if (!q.time("at", true, 0, &query->atMs, error)) return false;
    if (!q.filter(&query->filter, error)) return false;
    if (const std::string* all = q.find("all")) {
        // Only these four spellings are accepted; "1" and "true" set all, "0" and "false" clear
        // it.
        if (*all != "0" && *all != "1" && *all != "true" && *all != "false")
            return fail(error, "all", "all: 1 or 0");
        query->all = *all == "1" || *all == "true";
    }
    return true;
}

bool readTrail(const Target& target, const QueryContext& context, TrailQuery* query,
               ParamError* error) {
    Query q(target, &context);
    if (!q.only({"id", "from", "to"}, error)) return false;
    const std::string* id = q.find("id");
    if (!id) return fail(error, "id", "id is required");
    std::uint64_t value = 0;
    // The id may be any unsigned 32-bit value, 0 to 4294967295.
    if (!parseDecimal(*id, 0xFFFFFFFF, &value))
        return fail(error, "id", "id: a tag id, 0 to 4294967295");
    query->id = static_cast<std::uint32_t>(value);
    // A trail without a start goes back as far as the history does.
    return q.span(0, false, &query->fromMs, &query->toMs, error);
}

bool readVisits(const Target& target, const QueryContext& context, VisitsQuery* query,
                ParamError* error) {
    Query q(target, &context);
    if (!q.only({"reader", "station", "from", "to"}, error)) return false;
    // The filter leaves reader optional, so visits check it here first.
    if (!q.find("reader")) return fail(error, "reader", "reader is required");
    if (!q.filter(&query->filter, error)) return false;
    // Both ends are required, so the fallback 0 never applies.
    return q.span(0, true, &query->fromMs, &query->toMs, error);
}

bool readCounts(const Target& target, const QueryContext& context, CountsQuery* query,
                ParamError* error) {
    Query q(target, &context);
    if (!q.only({"from", "to", "step"}, error)) return false;
    if (!q.span(0, true, &query->fromMs, &query->toMs, error)) return false;
    const std::string* step = q.find("step");
    if (!step) return fail(error, "step", "step is required");
    std::uint64_t seconds = 0;
    // Zero is refused here as well, which also keeps the division below from dividing by zero.
    if (!parseDecimal(*step, STEP_SECONDS_MAX, &seconds) || seconds == 0)
        return fail(error, "step",
                    "step: seconds between points, 1 to " + std::to_string(STEP_SECONDS_MAX));
    query->stepMs = static_cast<std::int64_t>(seconds) * 1000;
    // The number of points is the span divided by the step: a day (86,400,000 ms) at a 60 s step
    // is 1440 points and passes, while at a 1 s step it is 86400 points and is refused.
    if ((query->toMs - query->fromMs) / query->stepMs >= COUNTS_POINTS_MAX)
        return fail(error, "step",
                    "step: too many points (at most " + std::to_string(COUNTS_POINTS_MAX) + ")");
    return true;
}

bool readAlert(const std::string& body, const std::vector<std::string>& readers,
               AlertCommand* command, ParamError* error) {
    Body b;
    // The body is checked for shape and unknown members before the reader, so a stray member is
    // reported even when the reader is also wrong.
    if (!b.parse(body, error) || !b.only({"reader", "station", "id", "action"}, error) ||
        !b.reader(readers, &command->reader, error))
        return false;
    std::int64_t station = 0;
    std::int64_t id = 0;
    std::string action;
    if (!b.number("station", 0, STATION_MAX, &station, error) ||
        !b.number("id", 0, ALERT_ID_MAX, &id, error) || !b.text("action", &action, error))
        return false;
    // The action is matched exactly: "On" or "ON" is refused.
    if (action != "on" && action != "off") return fail(error, "action", "action: on or off");
    command->station = static_cast<std::int32_t>(station);
    command->id = static_cast<std::uint32_t>(id);
    command->on = action == "on";
    return true;
}

bool readSms(const std::string& body, const std::vector<std::string>& readers, SmsCommand* command,
             ParamError* error) {
    Body b;
    if (!b.parse(body, error) || !b.only({"reader", "station", "id", "number", "text"}, error) ||
        !b.reader(readers, &command->reader, error))
        return false;
    std::int64_t station = 0;
    std::int64_t id = 0;
    std::int64_t number = 0;
    std::string text;
    if (!b.number("station", 0, STATION_MAX, &station, error) ||
        !b.number("id", 0, 0xFFFFFFFF, &id, error) ||
        !b.number("number", 0, MESSAGE_NUMBER_MAX, &number, error) || !b.text("text", &text, error))
        return false;
    // A NUL inside the text is refused before conversion.
    if (text.find('\0') != std::string::npos)
        return fail(error, "text", "text: holds a NUL character");
    std::string gbkText;
    // Refused when the conversion to GBK reports failure.
    if (!gbk::fromSystemText(text, &gbkText))
        return fail(error, "text", "text: holds a character a text message cannot carry");
    // The limit counts GBK bytes, not the request's bytes: a Chinese character takes two bytes in
    // GBK and three in UTF-8.
    if (gbkText.size() > SMS_TEXT_BYTES)
        return fail(error, "text",
                    "text: " + std::to_string(gbkText.size()) + " bytes in GBK, at most " +
                        std::to_string(SMS_TEXT_BYTES));
    command->station = static_cast<std::int32_t>(station);
    command->id = static_cast<std::uint32_t>(id);
    command->number = static_cast<std::int32_t>(number);
    command->gbkText = std::move(gbkText);
    return true;
}

}  // namespace http
}  // namespace site
