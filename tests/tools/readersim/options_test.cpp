/*
 * Checks the readersim command-line parser with tables of cases. Each case prepends the program
 * name, runs parseOptions on a fresh SimOptions, and checks the returned outcome. Accepted cases
 * can also check a predicate over the parsed fields. Refused cases must return BAD and an error
 * message that contains a given fragment. The last test checks that every name from optionNames
 * appears in helpText as a padded entry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tools/readersim/readersim_options.h"

namespace {

// When holds is null only the outcome is checked, as in the HELP and BAD rows.
struct ValidCase {
    std::vector<const char*> args;
    ParseOutcome outcome;
    std::function<bool(const SimOptions&)> holds;  // what the options must hold
};

struct InvalidCase {
    std::vector<const char*> args;
    // Matched as a substring anywhere in the error, not as the whole message.
    const char* errorFragment;
};

ParseOutcome parse(const std::vector<const char*>& args, SimOptions& options, std::string& error) {
    // The parser receives a full argv, so a program name fills slot 0 and the count includes it.
    std::vector<const char*> argv{"readersim"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

std::string joined(const std::vector<const char*>& args) {
    std::string text;
    // Joins the arguments with a trailing space after each, for failure messages only.
    for (const char* arg : args) text += std::string(arg) + " ";
    return text;
}

}  // namespace

TEST(OptionsTest, ValidCommandLines) {
    const ValidCase cases[] = {
        {{},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // With no arguments every field must hold its default: loopback listen address, port
             // 4099, UDP on, no serial, no refused login, the default user and password, the
             // default network settings, and no flood.
             return o.listen.address == 0x7F000001 && o.listen.port == 4099 && o.udpEnabled &&
                    !o.serialEnabled() && o.refuseLoginCode == 0 && o.user == "admin" &&
                    o.password == "472916" && o.settings.ipAddress == 0xC0A801C3 &&
                    o.settings.subnetMask == 0xFFFFFF00 && o.settings.gateway == 0xC0A80101 &&
                    o.floodCount == 0;
         }},
        {{"--address", "127.3.30.1", "--port=5000"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             return o.listen.address == 0x7F031E01 && o.listen.port == 5000;
         }},
        {{"--tags", "50", "--ids", "100-149", "--stations", "33"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // A single station number sets both ends of the station range to 33.
             return o.tagCount == 50 && o.idFirst == 100 && o.idLast == 149 &&
                    o.stationFirst == 33 && o.stationLast == 33;
         }},
        {{"--ids", "0-4294967295", "--stations", "0-33"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // The widest accepted ranges are ids 0 to 4294967295 (all 32 bits) and stations 0 to
             // 33. The refused list shows that 0-34 fails.
             return o.idFirst == 0 && o.idLast == 0xFFFFFFFFu && o.stationFirst == 0 &&
                    o.stationLast == 33;
         }},
        {{"--refuse-login", "7", "--reject-alerts", "--reject-sms"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             return o.refuseLoginCode == 7 && o.rejectAlerts && o.rejectSms;
         }},
        {{"--check-login", "--user", "operator", "--password", "0123456789abcdef"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             return o.checkLogin && o.user == "operator" && o.password == "0123456789abcdef";
         }},
        {{"--flood", "1000", "--flood-tags", "10", "--flood-to", "127.0.0.1:4100"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // --flood-to takes HOST:PORT and also sets floodToGiven.
             return o.floodCount == 1000 && o.floodTags == 10 && o.floodToGiven &&
                    o.floodTo.address == 0x7F000001 && o.floodTo.port == 4100;
         }},
        // A flood only uses --flood-tags, so the id range need not hold the default --tags.
        {{"--flood", "10", "--flood-tags", "5", "--ids", "1-5"},
         ParseOutcome::RUN,
         [](const SimOptions& o) { return o.floodTags == 5 && o.idLast == 5; }},
        {{"--no-udp", "--serial-pty", "--ip", "10.1.2.3", "--options", "3,1,4", "--version", ""},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // --options takes exactly three comma-separated values, and --version accepts an
             // empty string.
             return !o.udpEnabled && o.serialPty && o.settings.ipAddress == 0x0A010203 &&
                    o.settings.options[0] == 3 && o.settings.options[1] == 1 &&
                    o.settings.options[2] == 4 && o.version.empty();
         }},
        {{"--seed", "42", "--faults", "100", "--silence", "11", "--rate", "1000000"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // The upper edges are accepted: 100 percent faults and a rate of one million.
             return o.seed == 42 && o.faultPercent == 100 && o.silenceSeconds == 11 &&
                    o.reportsPerSecond == 1000000;
         }},
        // Stations with curves of their own, normal noise, tags held at known distances.
        {{"--path-loss", "1:-40:1.25,33:-35.5:2.5", "--noise", "3", "--hold",
          "90001:1:1,90002:33:0.5,4294967295:0:10000"},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // --path-loss and --hold take comma-separated triples (STATION:RSSI1M:EXPONENT and
             // ID:STATION:METRES), kept in the order given.
             return o.pathLosses.size() == 2 && o.pathLosses[0].station == 1 &&
                    o.pathLosses[0].loss.rssi1m == -40 && o.pathLosses[0].loss.exponent == 1.25 &&
                    o.pathLosses[1].station == 33 && o.pathLosses[1].loss.rssi1m == -35.5 &&
                    o.noiseDb == 3 && o.heldTags.size() == 3 && o.heldTags[1].id == 90002 &&
                    o.heldTags[1].station == 33 && o.heldTags[1].metres == 0.5 &&
                    o.heldTags[2].id == 0xFFFFFFFFu && o.heldTags[2].metres == 10000;
         }},
        {{"--noise", "0", "--path-loss", "2:0:10"},
         ParseOutcome::RUN,
         [](const SimOptions& o) { return o.noiseDb == 0 && o.pathLosses[0].loss.exponent == 10; }},
        {{},
         ParseOutcome::RUN,
         [](const SimOptions& o) {
             // Without the flags the lists stay empty and noiseDb is below zero. The case above
             // shows that --noise 0 is accepted, so zero is a separate value from the default.
             return o.pathLosses.empty() && o.noiseDb < 0 && o.heldTags.empty();
         }},
        {{"--tags", "3", "--help"}, ParseOutcome::HELP, nullptr},
        {{"--port", "nonsense", "-h"}, ParseOutcome::BAD, nullptr},  // the bad value comes first
    };
    // Every case starts from a fresh SimOptions, so no row sees fields left by an earlier one.
    for (const ValidCase& c : cases) {
        SimOptions options;
        std::string error;
        // ASSERT stops the test at the first wrong outcome, because checking fields after a wrong
        // outcome would mislead.
        ASSERT_EQ(parse(c.args, options, error), c.outcome) << joined(c.args) << error;
        if (c.holds) {
            EXPECT_TRUE(c.holds(options)) << joined(c.args);
        }
    }
}

TEST(OptionsTest, InvalidCommandLinesAreRefusedWithTheReason) {
    // These rows pin the limits: port 1..65535 with no spaces or trailing junk, at most 33
    // stations, ids up to 4294967295, a user of 16 bytes or fewer, --options of exactly three
    // values up to 255, --silence 10 refused while 11 passes, --noise 0..30, hold metres above 0
    // up to 10000, and exponents refused at 0.4 or in 1e1 form.
    const InvalidCase cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "0"}, "--port: bad value \"0\""},
        {{"--port", "65536"}, "--port: bad value"},
        {{"--port", "12ab"}, "--port: bad value"},
        {{"--port", " 12"}, "--port: bad value"},
        {{"--address", "localhost"}, "--address: bad value"},
        {{"--address", "127.0.0.256"}, "--address"},
        {{"--address", "127.0.0"}, "--address"},
        {{"--address", "127.0.0.1."}, "--address"},
        {{"--address", "1.2.3.4.5"}, "--address"},
        {{"--gateway", "1..2.3"}, "--gateway"},
        {{"--stations", "0-34"}, "--stations"},
        {{"--stations", "5-2"}, "--stations"},
        {{"--stations", "-1"}, "--stations"},
        {{"--ids", "1-4294967296"}, "--ids"},
        {{"--tags", "-1"}, "--tags"},
        {{"--tags", "11", "--ids", "1-10"}, "do not fit"},
        {{"--flood", "5", "--flood-tags", "11", "--ids", "1-10", "--tags", "1"}, "--flood-tags"},
        {{"--silence", "10"}, "--silence"},
        {{"--faults", "101"}, "--faults"},
        {{"--rate", "0"}, "--rate"},
        {{"--refuse-login", "0"}, "--refuse-login"},
        {{"--user", "seventeen-bytes-x"}, "--user"},
        {{"--options", "1,2"}, "--options"},
        {{"--options", "1,2,256"}, "--options"},
        {{"--options", "1,2,3,4"}, "--options"},
        {{"--flood-to", "127.0.0.1"}, "--flood-to"},
        {{"--flood-to", "127.0.0.1:0"}, "--flood-to"},
        {{"--flood-to", "127.0.0.1:4100"}, "needs --flood"},
        {{"--verbose=yes"}, "takes no value"},
        {{"--path-loss", "1:-40"}, "--path-loss: bad value \"1:-40\", expected STATION:RSSI1M"},
        {{"--path-loss", "1:-40:1.25:7"}, "--path-loss: bad value"},
        {{"--path-loss", "34:-40:2"}, "--path-loss"},
        {{"--path-loss", "1:-129:2"}, "--path-loss"},
        {{"--path-loss", "1:5:2"}, "--path-loss"},
        {{"--path-loss", "1:-40:0.4"}, "--path-loss"},
        {{"--path-loss", "1:-40:1e1"}, "--path-loss"},
        {{"--path-loss", "1:-40:2,"}, "--path-loss"},
        {{"--path-loss", "1:-40:2,1:-50:3"}, "each at most once"},
        {{"--path-loss", "1::2"}, "--path-loss"},
        {{"--noise", "-1"}, "--noise: bad value"},
        {{"--noise", "31"}, "--noise"},
        {{"--noise", "nan"}, "--noise"},
        {{"--hold", "90001:1"}, "--hold: bad value"},
        {{"--hold", "90001:1:0"}, "--hold"},
        {{"--hold", "90001:34:5"}, "--hold"},
        {{"--hold", "4294967296:1:5"}, "--hold"},
        {{"--hold", "90001:1:5,90001:2:5"}, "each at most once"},
        {{"--hold", "90001:1:10001"}, "--hold"},
        {{"--hold", "90001:1:5", "--script", "x.csv"}, "--hold adds tags"},
        {{"--hold", "90001:1:5", "--flood", "10"}, "--hold adds tags"},
        {{"--serial", ""}, "--serial"},
        {{"--serial", "/dev/ttyS0", "--serial-pty"}, "exclude"},
        {{"--no-udp"}, "nothing to do"},
        {{"--flood", "10", "--no-udp", "--serial-pty"}, "--flood"},
    };
    for (const InvalidCase& c : cases) {
        SimOptions options;
        std::string error;
        // EXPECT rather than ASSERT, so every refused row is reported in one run.
        EXPECT_EQ(parse(c.args, options, error), ParseOutcome::BAD) << joined(c.args);
        EXPECT_NE(error.find(c.errorFragment), std::string::npos)
            << joined(c.args) << " gave: " << error;
    }
}

TEST(OptionsTest, HelpNamesEveryOption) {
    std::string help = helpText();
    for (const std::string& name : optionNames())
        EXPECT_NE(help.find("  " + name + " "), std::string::npos) << name;
}
