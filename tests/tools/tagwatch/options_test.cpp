/*
 * Checks parseOptions by giving it a command line and reading back either the WatchOptions it
 * fills or the error text it sets. The parse helper puts the program name in front, so each case
 * lists only the command and its words. Good cases must return RUN with the expected fields set.
 * Bad cases must return BAD with an error that contains a given phrase. Across the tests, each of
 * watch, alert, sms, serve and query accepts only its own options, numbers are range-checked, and
 * parseReaderAddress takes only four plain decimal octets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tools/tagwatch/tagwatch_options.h"

namespace {

// words is taken by value, so putting "tagwatch" in front leaves the caller's list unchanged.
// parseOptions sees it as argv[0], as on a real command line, and the pointers from data() stay
// valid because the vector outlives the call.
ParseOutcome parse(std::vector<const char*> words, WatchOptions& options, std::string& error) {
    words.insert(words.begin(), "tagwatch");
    return parseOptions(static_cast<int>(words.size()), words.data(), options, error);
}

TEST(TagwatchOptions, CommandsTakeTheirOptions) {
    WatchOptions o;
    std::string error;
    ASSERT_EQ(parse({"watch", "--reader", "127.0.0.9", "--format", "jsonl", "--events", "changes",
                     "--seconds", "5", "--login-timeout", "7"},
                    o, error),
              ParseOutcome::RUN)
        << error;
    EXPECT_EQ(o.command, Command::WATCH);
    EXPECT_EQ(o.reader, "127.0.0.9");
    EXPECT_EQ(o.format, Format::JSONL);
    EXPECT_EQ(o.events, Events::CHANGES);
    EXPECT_EQ(o.seconds, 5);
    EXPECT_EQ(o.loginSeconds, 7);

    // Resetting o before each run keeps a value left over from the watch run from making the alert
    // checks pass.
    o = WatchOptions();
    // alert takes its on/off word as a positional argument, so "off" makes alertOn false. --wait
    // fills answerSeconds, and 2147483647 is accepted as the id.
    ASSERT_EQ(
        parse({"alert", "--station", "33", "--id", "2147483647", "off", "--wait", "9"}, o, error),
        ParseOutcome::RUN)
        << error;
    EXPECT_EQ(o.command, Command::ALERT);
    EXPECT_EQ(o.station, 33);
    EXPECT_EQ(o.tagId, 2147483647u);
    EXPECT_FALSE(o.alertOn);
    EXPECT_EQ(o.answerSeconds, 9);

    // A text that looks like an option is given after "--".
    o = WatchOptions();
    // sms accepts 4294967295, the largest uint32, as its id, while 4294967296 is refused further
    // down. The "--" ends the options, so "-h" becomes the text instead of being read as an
    // option.
    ASSERT_EQ(
        parse({"sms", "--station", "0", "--id", "4294967295", "--number", "30000", "--", "-h"}, o,
              error),
        ParseOutcome::RUN)
        << error;
    EXPECT_EQ(o.tagId, 4294967295u);
    EXPECT_EQ(o.messageNumber, 30000);
    EXPECT_EQ(o.text, "-h");
}

TEST(TagwatchOptions, BadInputSaysWhat) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    // Errors are matched as substrings, so a case passes when the message merely contains the
    // phrase. 99999999999 is refused just as "1x" is, an empty --station is a bad value, and a
    // second positional word after the text or after "off" is named in the error.
    const Case cases[] = {
        {{"watch", "--station", "1"}, "unknown option --station"},  // alert's, not watch's
        {{"alert", "--format", "csv"}, "unknown option --format"},
        {{"watch", "--login-timeout", "0"}, "--login-timeout: bad value"},
        {{"watch", "--seconds", "1x"}, "--seconds: bad value"},
        {{"watch", "--seconds", "99999999999"}, "--seconds: bad value"},
        {{"sms", "--station", "1", "--id", "4294967296", "--number", "1", "t"}, "--id: bad value"},
        {{"alert", "--station", "", "--id", "1", "on"}, "--station: bad value"},
        {{"alert", "--station", "1", "--id", "1", "on", "off"}, "unexpected argument 'off'"},
        {{"alert", "--station", "1", "on"}, "--id is required"},
        {{"sms", "--station", "1", "--id", "1", "--number", "1", "--", "a", "b"},
         "unexpected argument 'b'"},
    };
    // A fresh o and error for each case keep one case's partial parse from leaking into the next.
    for (const Case& c : cases) {
        WatchOptions o;
        std::string error;
        EXPECT_EQ(parse(c.words, o, error), ParseOutcome::BAD) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(TagwatchOptions, ReaderAddressIsFourPlainOctets) {
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001}, {"10.1.255.254", true, 0x0A01FFFE},
        {"127.0.0", false, 0},           {"127.0.0.1.", false, 0},
        {"127.0.0.256", false, 0},       {"127..0.1", false, 0},
        {" 127.0.0.1", false, 0},        {"0x7f.0.0.1", false, 0},
        {"2130706433", false, 0},        {"0.0.0.0", false, 0},
        {"255.255.255.255", false, 0},   {"127.0.0.0001", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 0;
        // address is compared only for accepted texts; what it holds after a refusal is not
        // checked.
        EXPECT_EQ(parseReaderAddress(c.text, &address), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
}

}  // namespace

namespace {

// The history's options: serve's recording figures, and query's question with its times kept as
// given (they are read when the query runs), including spans back that start with '-'.
TEST(TagwatchOptions, HistoryOptions) {
    WatchOptions o;
    std::string error;
    // serve takes --reader in name=address form, along with --db and the recording figures
    // --sample-seconds and --keep-days.
    ASSERT_EQ(parse({"serve", "--reader", "north=127.0.0.9", "--db", "site.db", "--sample-seconds",
                     "30", "--keep-days", "7"},
                    o, error),
              ParseOutcome::RUN)
        << error;
    EXPECT_EQ(o.command, Command::SERVE);
    EXPECT_EQ(o.db, "site.db");
    EXPECT_EQ(o.sampleSeconds, 30);
    EXPECT_EQ(o.keepDays, 7);

    o = WatchOptions();
    // The query word "where" may come before its options. "-2h" is taken as the value of --at
    // although it starts with '-'. For query, --reader goes to queryReader and is kept as any
    // text, here one with a quote.
    ASSERT_EQ(parse({"query", "--db", "postgresql:///site?host=/tmp", "where", "--at", "-2h",
                     "--reader", "o'brien", "--station", "3", "--all", "--format", "table"},
                    o, error),
              ParseOutcome::RUN)
        << error;
    EXPECT_EQ(o.command, Command::QUERY);
    EXPECT_EQ(o.query, "where");
    EXPECT_EQ(o.db, "postgresql:///site?host=/tmp");
    EXPECT_EQ(o.at, "-2h");
    EXPECT_EQ(o.queryReader, "o'brien");
    EXPECT_EQ(o.station, 3);
    EXPECT_TRUE(o.all);
    EXPECT_EQ(o.format, Format::TABLE);

    o = WatchOptions();
    // Options also work in --name=value form, as with --db=h.db and --to=now. Without --at, o.at
    // reads "now", and all stays false when --all is absent.
    ASSERT_EQ(parse({"query", "trail", "--db=h.db", "--id", "10077", "--from", "-30m", "--to=now"},
                    o, error),
              ParseOutcome::RUN)
        << error;
    EXPECT_EQ(o.query, "trail");
    EXPECT_EQ(o.queryTagId, 10077);
    EXPECT_EQ(o.from, "-30m");
    EXPECT_EQ(o.to, "now");
    EXPECT_FALSE(o.all);
    EXPECT_EQ(o.at, "now");
}

TEST(TagwatchOptions, HistoryOptionsRefused) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    // query needs --db and exactly one of where, trail, visits or export. Station 34 is refused
    // here as elsewhere, and serve refuses --sample-seconds 0 and --keep-days 36501.
    const Case cases[] = {
        {{"query", "where"}, "--db is required"},
        {{"query", "--db", "h.db"}, "say what to ask"},
        {{"query", "--db", "h.db", "who"}, "'who' is not where, trail, visits or export"},
        {{"query", "--db", "", "where"}, "--db: give a file path"},
        {{"query", "--db", "h.db", "trail", "--id", "x"}, "--id: bad value"},
        {{"query", "--db", "h.db", "where", "--station", "34"}, "--station: bad value"},
        {{"query", "--db", "h.db", "where", "--format", "xml"}, "--format: bad value"},
        {{"query", "--db", "h.db", "where", "--sample-seconds", "5"},
         "unknown option --sample-seconds"},
        {{"serve", "--db", "h.db", "--sample-seconds", "0"}, "--sample-seconds: bad value"},
        {{"serve", "--db", "h.db", "--keep-days", "36501"}, "--keep-days: bad value"},
        {{"watch", "--db", "h.db"}, "unknown option --db"},
    };
    for (const Case& c : cases) {
        WatchOptions o;
        std::string error;
        EXPECT_EQ(parse(c.words, o, error), ParseOutcome::BAD) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace

TEST(TagwatchOptions, ServeBrowserOptions) {
    struct Good {
        std::vector<const char*> words;
        const char* address;
        int port;
        const char* tokenFile;
        int alertMinutes;
    };
    const Good goods[] = {
        {{"serve", "--http", "127.0.0.1:8080"}, "127.0.0.1", 8080, "", 10},
        {{"serve", "--http", "127.3.2.1:1", "--alert-minutes", "1"}, "127.3.2.1", 1, "", 1},
        {{"serve", "--http", "0.0.0.0:65535", "--token-file", "t"}, "0.0.0.0", 65535, "t", 10},
        {{"serve", "--http", "10.1.2.3:80", "--token-file", "t", "--alert-minutes", "1440"},
         "10.1.2.3",
         80,
         "t",
         1440},
    };
    for (const Good& c : goods) {
        WatchOptions o;
        std::string error;
        ASSERT_EQ(parse(c.words, o, error), ParseOutcome::RUN) << error;
        EXPECT_EQ(o.httpAddress, c.address);
        EXPECT_EQ(o.httpPort, c.port);
        EXPECT_EQ(o.tokenFile, c.tokenFile);
        EXPECT_EQ(o.alertMinutes, c.alertMinutes);
    }
    struct Bad {
        std::vector<const char*> words;
        const char* error;
    };
    const Bad bads[] = {
        {{"serve", "--http", "127.0.0.1"}, "--http: bad value"},
        {{"serve", "--http", "127.0.0.1:0"}, "--http: bad value"},
        {{"serve", "--http", "127.0.0.1:65536"}, "--http: bad value"},
        {{"serve", "--http", "localhost:8080"}, "--http: bad value"},
        {{"serve", "--http", ":8080"}, "--http: bad value"},
        {{"serve", "--http", "127.0.0.1:80x"}, "--http: bad value"},
        {{"serve", "--http", "0.0.0.0:8080"}, "not a loopback address"},
        {{"serve", "--http", "192.0.2.7:8080"}, "needs --token-file"},
        {{"serve", "--token-file", "t"}, "--token-file needs --http"},
        {{"serve", "--alert-minutes", "5"}, "--alert-minutes needs --http"},
        {{"serve", "--http", "127.0.0.1:8080", "--alert-minutes", "0"}, "--alert-minutes: bad"},
        {{"watch", "--http", "127.0.0.1:8080"}, "unknown option --http"},
    };
    for (const Bad& c : bads) {
        WatchOptions o;
        std::string error;
        EXPECT_EQ(parse(c.words, o, error), ParseOutcome::BAD) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
