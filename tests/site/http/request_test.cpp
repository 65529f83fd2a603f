// What a request asks for: its target taken apart, the endpoint it leads to, and every
// endpoint's parameters checked, as tables of requests and what each must give.
#include <gtest/gtest.h>

#include "site/http/params.h"
#include "site/http/target.h"
#include "site/http/token.h"

namespace site {
namespace http {
namespace {

// A good target loses its fragment, and its query is decoded into ordered pairs. '+' becomes a
// space, "%XX" becomes a byte, an empty pair between "&&" is skipped, and a key with no '=' gets
// an empty value. Refused are targets that do not start with '/', paths with dot, empty or
// backslash segments (encoded or not) or a trailing slash, NUL or CR/LF bytes, bad percent
// escapes, and decoded bytes that are not well-formed UTF-8.
TEST(HttpTarget, TakesTargetsApartAndRefusesTricks) {
    struct Case {
        const char* raw;
        bool good;
        const char* path;
        std::vector<std::pair<std::string, std::string>> query;
    };
    const Case cases[] = {
        {"/", true, "/", {}},
        {"/api/tags", true, "/api/tags", {}},
        {"/api/where?at=now&reader=north",
         true,
         "/api/where",
         {{"at", "now"}, {"reader", "north"}}},
        {"/api/where?at=2026-03-07T09%3A05%2B08%3A00",
         true,
         "/api/where",
         {{"at", "2026-03-07T09:05+08:00"}}},
        {"/api/where?at=2026-03-07+09:05", true, "/api/where", {{"at", "2026-03-07 09:05"}}},
        {"/api/trail?id=1&&from=", true, "/api/trail", {{"id", "1"}, {"from", ""}}},
        {"/api/trail?flag", true, "/api/trail", {{"flag", ""}}},
        {"/assets/app.js#top", true, "/assets/app.js", {}},
        {"/api/visits?reader=%E5%8C%97", true, "/api/visits", {{"reader", "\xE5\x8C\x97"}}},
        // No origin form, or a path that climbs or hides what it names.
        {"", false, "", {}},
        {"api/tags", false, "", {}},
        {"http://127.0.0.1/api/tags", false, "", {}},
        {"*", false, "", {}},
        {"/../etc/passwd", false, "", {}},
        {"/assets/../../etc/passwd", false, "", {}},
        {"/assets/%2e%2e/%2e%2e/etc/passwd", false, "", {}},
        {"/assets/./app.js", false, "", {}},
        {"/assets//app.js", false, "", {}},
        {"/assets/", false, "", {}},
        {"/assets\\app.js", false, "", {}},
        {"/assets/%5capp.js", false, "", {}},
        {"/api/tags%00", false, "", {}},
        {"/api/tags?x=%00", false, "", {}},
        {"/api/tags?x=%0d%0aSet-Cookie:%20a", false, "", {}},
        {"/api/tags?x=%G1", false, "", {}},
        {"/api/tags?x=%4", false, "", {}},
        {"/api/tags?x=%", false, "", {}},
        {"/api/tags?x=%C3%28", false, "", {}},        // a broken two-byte sequence
        {"/api/tags?x=%C0%AF", false, "", {}},        // an overlong '/'
        {"/api/tags?x=%ED%A0%80", false, "", {}},     // a surrogate
        {"/api/tags?x=%F4%90%80%80", false, "", {}},  // beyond U+10FFFF
        {"/api/tags?x=%E5%8C", false, "", {}},        // cut short
    };
    // Path and query are compared only for accepted targets; for refused ones the test asks only
    // that some error text was set.
    for (const Case& c : cases) {
        Target target;
        std::string error;
        EXPECT_EQ(parseTarget(c.raw, &target, &error), c.good) << c.raw;
        if (!c.good) {
            EXPECT_FALSE(error.empty()) << c.raw;
            continue;
        }
        EXPECT_EQ(target.path, c.path) << c.raw;
        EXPECT_EQ(target.query, c.query) << c.raw;
    }
}

// A path under /api that names no endpoint is 404, even with a trailing slash. Any other path
// falls through to ASSET, so matching is case-sensitive and "/API/tags" is served as a page asset.
// A known path with the wrong method gives 405 with the one allowed method in allow. HEAD is taken
// wherever GET is.
TEST(HttpTarget, RoutesByPathAndMethod) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        Endpoint endpoint;
        const char* allow;
    };
    const Case cases[] = {
        {"GET", "/api/status", 200, Endpoint::STATUS, ""},
        {"HEAD", "/api/tags", 200, Endpoint::TAGS, ""},
        {"GET", "/api/events", 200, Endpoint::EVENTS, ""},
        {"GET", "/metrics", 200, Endpoint::METRICS, ""},
        {"POST", "/api/alert", 200, Endpoint::ALERT, ""},
        {"POST", "/api/sms", 200, Endpoint::SMS, ""},
        {"GET", "/api/alerts", 200, Endpoint::ALERTS, ""},
        {"GET", "/api/alert", 405, Endpoint::NONE, "POST"},
        {"PUT", "/api/sms", 405, Endpoint::NONE, "POST"},
        {"POST", "/api/tags", 405, Endpoint::NONE, "GET"},
        {"DELETE", "/metrics", 405, Endpoint::NONE, "GET"},
        {"GET", "/api/nothing", 404, Endpoint::NONE, ""},
        {"GET", "/api", 404, Endpoint::NONE, ""},
        {"GET", "/api/tags/", 404, Endpoint::NONE, ""},
        {"GET", "/API/tags", 200, Endpoint::ASSET, ""},  // the page's, where it is not found
        {"GET", "/", 200, Endpoint::ASSET, ""},
        {"GET", "/assets/app.js", 200, Endpoint::ASSET, ""},
        {"POST", "/", 405, Endpoint::NONE, "GET"},
    };
    for (const Case& c : cases) {
        // allow is compared with EXPECT_STREQ, so route must give a C string even when no method
        // list applies, "" in every row here.
        Route got = route(c.method, c.path);
        EXPECT_EQ(got.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(got.endpoint, c.endpoint) << c.method << " " << c.path;
        EXPECT_STREQ(got.allow, c.allow) << c.method << " " << c.path;
    }
}

// Times as "T<seconds>" from the epoch, "now", or "-<seconds>"; anything else is refused.
bool fakeTime(const std::string& text, std::int64_t nowMs, std::int64_t* ms, std::string* error) {
    // The comma expression stores the time and then returns true, for example "T5" gives 5000 ms
    // and "-60" gives NOW minus 60000 ms.
    if (text == "now") return *ms = nowMs, true;
    if (text.size() > 1 && text[0] == 'T') return *ms = std::stoll(text.substr(1)) * 1000, true;
    if (text.size() > 1 && text[0] == '-')
        return *ms = nowMs - std::stoll(text.substr(1)) * 1000, true;
    *error = "not a time";
    return false;
}

// A target that fails to parse is recorded as a test failure, but the default Target is still
// returned, so the caller goes on with an empty target.
Target targetOf(const char* raw) {
    Target target;
    std::string error;
    EXPECT_TRUE(parseTarget(raw, &target, &error)) << raw;
    return target;
}

// Two readers are configured, so a command body that leaves out "reader" is ambiguous and refused.
const std::vector<std::string> READERS = {"north", "south"};
const TimeParser PARSE_TIME = fakeTime;
// One million seconds past the epoch, held in milliseconds (1,000,000,000 ms).
constexpr std::int64_t NOW = 1000000 * 1000LL;

struct QueryCase {
    const char* raw;
    // When set, this names the parameter the reader function must blame.
    const char* parameter;  // null: accepted
};

// Read is one of readWhere, readTrail, readVisits or readCounts. Each case gets a fresh Query and
// ParamError, so no state carries over between rows.
template <typename Query, typename Read>
void checkQueries(const std::vector<QueryCase>& cases, Read read) {
    QueryContext context{READERS, PARSE_TIME, NOW};
    for (const QueryCase& c : cases) {
        Query query;
        ParamError error;
        // The target comes from targetOf, so a raw string that does not even parse fails there
        // first.
        bool good = read(targetOf(c.raw), context, &query, &error);
        if (!c.parameter) {
            EXPECT_TRUE(good) << c.raw << ": " << error.message;
            continue;
        }
        EXPECT_FALSE(good) << c.raw;
        EXPECT_EQ(error.parameter, c.parameter) << c.raw << ": " << error.message;
        EXPECT_FALSE(error.message.empty());
    }
}

// Each refusal must name the single parameter at fault: a missing or repeated value, a reader not
// in READERS, a station outside 0..33 or not a plain integer, and a boolean other than the
// accepted forms. An unknown key such as "limit" is blamed by its own name.
TEST(HttpParams, HistoryQueriesNameTheParameterToBlame) {
    checkQueries<WhereQuery>(
        {
            {"/api/where?at=now", nullptr},
            {"/api/where?at=-60&reader=south&station=33&all=1", nullptr},
            {"/api/where?at=T5&all=false", nullptr},
            {"/api/where", "at"},
            {"/api/where?at=yesterday", "at"},
            {"/api/where?at=now&at=now", "at"},
            {"/api/where?at=now&reader=east", "reader"},
            {"/api/where?at=now&reader=north'%20OR%201=1--", "reader"},
            {"/api/where?at=now&station=34", "station"},
            {"/api/where?at=now&station=-1", "station"},
            {"/api/where?at=now&station=1;DROP%20TABLE%20place_events", "station"},
            {"/api/where?at=now&all=2", "all"},
            {"/api/where?at=now&limit=5", "limit"},
        },
        readWhere);
    // Trail ids run up to 4294967295 and must be plain decimal. A "to" earlier than "from" is
    // blamed on "to", and from/to may be left out.
    checkQueries<TrailQuery>(
        {
            {"/api/trail?id=10001", nullptr},
            {"/api/trail?id=4294967295&from=-3600&to=now", nullptr},
            {"/api/trail", "id"},
            {"/api/trail?id=4294967296", "id"},
            {"/api/trail?id=0x10", "id"},
            {"/api/trail?id=", "id"},
            {"/api/trail?id=1&from=soon", "from"},
            {"/api/trail?id=1&from=now&to=-60", "to"},
        },
        readTrail);
    // For visits, reader, from and to are all required, and station 0 is a valid station.
    checkQueries<VisitsQuery>(
        {
            {"/api/visits?reader=north&from=-60&to=now", nullptr},
            {"/api/visits?reader=north&station=0&from=T0&to=T1", nullptr},
            {"/api/visits?from=-60&to=now", "reader"},
            {"/api/visits?reader=north&to=now", "from"},
            {"/api/visits?reader=north&from=-60", "to"},
        },
        readVisits);
    // 86400 seconds at step 9 gives 9600 points and is accepted, while step 8 gives 10800 and is
    // refused. So the point limit lies between those two counts. The step must be a positive
    // integer, and it is required.
    checkQueries<CountsQuery>(
        {
            {"/api/counts?from=-86400&to=now&step=300", nullptr},
            {"/api/counts?from=-86400&to=now&step=9", nullptr},  // 9600 points
            {"/api/counts?from=-86400&to=now&step=8", "step"},   // 10800 points
            {"/api/counts?from=-86400&to=now&step=0", "step"},
            {"/api/counts?from=-86400&to=now", "step"},
            {"/api/counts?from=-86400&to=now&step=1.5", "step"},
            {"/api/counts?to=now&step=60", "from"},
        },
        readCounts);
}

// Times are turned into milliseconds: T100 becomes 100000. A trail with no from/to spans 0 to the
// context's now, and a where query without "all" leaves all false.
TEST(HttpParams, CountsAndSpansComeOutInMilliseconds) {
    QueryContext context{READERS, PARSE_TIME, NOW};
    CountsQuery counts;
    ParamError error;
    ASSERT_TRUE(
        readCounts(targetOf("/api/counts?from=T100&to=T700&step=60"), context, &counts, &error));
    EXPECT_EQ(counts.fromMs, 100000);
    EXPECT_EQ(counts.toMs, 700000);
    EXPECT_EQ(counts.stepMs, 60000);
    TrailQuery trail;
    ASSERT_TRUE(readTrail(targetOf("/api/trail?id=7"), context, &trail, &error));
    EXPECT_EQ(trail.fromMs, 0);  // the whole history
    EXPECT_EQ(trail.toMs, NOW);
    WhereQuery where;
    ASSERT_TRUE(
        readWhere(targetOf("/api/where?at=now&reader=south&station=4"), context, &where, &error));
    EXPECT_EQ(where.filter.reader, "south");
    EXPECT_EQ(where.filter.station, 4);
    EXPECT_FALSE(where.all);
}

struct BodyCase {
    const char* body;
    // An empty parameter is expected for bodies refused as a whole.
    const char* parameter;  // null: accepted; "" : the body as a whole
};

// Alert bodies are JSON objects with reader, station (0..33), id (0..2147483647) and action "on"
// or "off". Wrong types are blamed on the field. Any extra key is blamed by its own name.
// Non-objects, cut-off JSON, an empty body and a raw 0xFF byte inside a string blame the whole
// body.
TEST(HttpParams, CommandBodies) {
    const BodyCase alerts[] = {
        {R"({"reader":"south","station":33,"id":2147483647,"action":"off"})", nullptr},
        {R"({"reader":"north","station":0,"id":0,"action":"on"})", nullptr},
        {R"({"station":3,"id":1,"action":"on"})", "reader"},  // two readers: say which
        {R"({"reader":"east","station":3,"id":1,"action":"on"})", "reader"},
        {R"({"reader":7,"station":3,"id":1,"action":"on"})", "reader"},
        {R"({"reader":"north","station":34,"id":1,"action":"on"})", "station"},
        {R"({"reader":"north","station":"3","id":1,"action":"on"})", "station"},
        {R"({"reader":"north","station":3.5,"id":1,"action":"on"})", "station"},
        {R"({"reader":"north","station":3,"id":2147483648,"action":"on"})", "id"},
        {R"({"reader":"north","station":3,"id":-1,"action":"on"})", "id"},
        {R"({"reader":"north","station":3,"id":18446744073709551615,"action":"on"})", "id"},
        {R"({"reader":"north","station":3,"action":"on"})", "id"},
        {R"({"reader":"north","station":3,"id":1,"action":"loud"})", "action"},
        {R"({"reader":"north","station":3,"id":1,"action":"on","x":1})", "x"},
        {R"([1,2])", ""},
        {R"({"reader":"north")", ""},
        {"", ""},
        {"{\"reader\":\"nor\xFFth\",\"station\":3,\"id\":1,\"action\":\"on\"}", ""},
    };
    // For accepted bodies only the result is checked; the parsed command fields are not compared
    // here.
    for (const BodyCase& c : alerts) {
        AlertCommand command;
        ParamError error;
        bool good = readAlert(c.body, READERS, &command, &error);
        EXPECT_EQ(good, c.parameter == nullptr) << c.body;
        if (c.parameter) {
            EXPECT_EQ(error.parameter, c.parameter) << c.body << ": " << error.message;
        }
    }
    // SMS bodies add number (0..30000) and a required string text. An empty text is accepted. An
    // escaped NUL is refused, and so is a surrogate pair, which decodes to a character beyond
    // U+FFFF.
    const BodyCase texts[] = {
        {R"({"reader":"north","station":3,"id":4294967295,"number":30000,"text":"\u8bf7\u5230\u524d\u53f0"})",
         nullptr},
        {R"({"reader":"north","station":3,"id":1,"number":0,"text":""})", nullptr},
        {R"({"reader":"north","station":3,"id":1,"number":30001,"text":"a"})", "number"},
        {R"({"reader":"north","station":3,"id":1,"number":1})", "text"},
        {R"({"reader":"north","station":3,"id":1,"number":1,"text":5})", "text"},
        {R"({"reader":"north","station":3,"id":1,"number":1,"text":"a\u0000b"})", "text"},
        {R"({"reader":"north","station":3,"id":1,"number":1,"text":"\uD83D\uDE00"})", "text"},
    };
    for (const BodyCase& c : texts) {
        SmsCommand command;
        ParamError error;
        bool good = readSms(c.body, READERS, &command, &error);
        EXPECT_EQ(good, c.parameter == nullptr) << c.body;
        if (c.parameter) {
            EXPECT_EQ(error.parameter, c.parameter) << c.body << ": " << error.message;
        }
    }
}

// The text must fit 109 bytes once converted to GBK. The rows expect 109 ASCII bytes to pass and
// 110 to fail. A three-byte UTF-8 character repeated 54 times is expected to give 108 GBK bytes
// and pass, and 55 times 110 bytes and fail.
TEST(HttpParams, SmsTextFitsTheMonitorsField) {
    const std::vector<std::string> one = {"gate"};
    struct Case {
        std::string text;
        bool good;
        std::size_t gbkBytes;
    };
    const Case cases[] = {
        {std::string(109, 'a'), true, 109},
        {std::string(110, 'a'), false, 0},
        {[] {
             std::string text;
             for (int k = 0; k < 54; ++k) text += "\xE4\xB8\xAD";  // 54 characters, 108 bytes
             return text;
         }(),
         true, 108},
        {[] {
             std::string text;
             for (int k = 0; k < 55; ++k) text += "\xE4\xB8\xAD";  // 110 bytes in GBK
             return text;
         }(),
         false, 0},
    };
    for (const Case& c : cases) {
        SmsCommand command;
        ParamError error;
        // The body leaves out "reader" on purpose, which works only because one reader is
        // configured. Text is spliced in unescaped, so test texts must not hold quotes or
        // backslashes.
        std::string body = R"({"station":1,"id":5,"number":2,"text":")" + c.text + "\"}";
        EXPECT_EQ(readSms(body, one, &command, &error), c.good) << c.text.size();
        if (c.good) {
            EXPECT_EQ(command.gbkText.size(), c.gbkBytes);
            EXPECT_EQ(command.reader, 0);  // the one reader, left out
        } else {
            EXPECT_EQ(error.parameter, "text");
        }
    }
}

// Only "Bearer", capitalised as written, then one space and the token byte for byte, matches.
// Prefixes, longer tokens, case changes and other schemes fail, and an empty configured token
// never matches, even against "Bearer ".
TEST(HttpToken, BearerMatchesExactly) {
    struct Case {
        const char* authorization;
        const char* token;
        bool match;
    };
    const Case cases[] = {
        {"Bearer s3cret", "s3cret", true},
        {"Bearer s3cre", "s3cret", false},
        {"Bearer s3crets", "s3cret", false},
        {"Bearer S3cret", "s3cret", false},
        {"bearer s3cret", "s3cret", false},
        {"Basic s3cret", "s3cret", false},
        {"s3cret", "s3cret", false},
        {"Bearer ", "", false},  // no token configured: nothing matches
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bearerMatches(c.authorization, c.token), c.match) << c.authorization;
}

// The same temp file is rewritten for each case. Only the first line counts, with surrounding
// spaces and a trailing CR removed. A first line that is empty after that, or an empty file, is
// refused with an error.
TEST(HttpToken, TokenFileFirstLineTrimmed) {
    std::string path = testing::TempDir() + "/http_token_test";
    struct Case {
        const char* content;
        bool good;
        const char* token;
    };
    const Case cases[] = {
        {"abc\n", true, "abc"}, {"  abc \r\nsecond line\n", true, "abc"},
        {"abc", true, "abc"},   {"\n", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Binary mode writes "\r\n" as given, so the trimming of CR is what is being tested.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(c.content, file);
        std::fclose(file);
        std::string token;
        std::string error;
        EXPECT_EQ(readTokenFile(path, &token, &error), c.good) << c.content;
        if (c.good) {
            EXPECT_EQ(token, c.token);
        }
        if (!c.good) {
            EXPECT_FALSE(error.empty());
        }
    }
    // After removal the file is missing, and reading it must fail too.
    std::remove(path.c_str());
    std::string token;
    std::string error;
    EXPECT_FALSE(readTokenFile(path, &token, &error));
}

}  // namespace
}  // namespace http
}  // namespace site
