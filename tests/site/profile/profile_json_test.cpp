// The profile file as fit writes it and as watch and serve read it.
#include "site/profile/profile_json.h"

#include <gtest/gtest.h>

namespace {

TEST(ProfileJson, WrittenInItsOwnLayoutAndReadBack) {
    site::Profile profile;
    site::PlaceCurve tunnel;
    tunnel.reader = "north";
    tunnel.station = 1;
    tunnel.rssi1m = -40.0432;
    tunnel.exponent = 1.24951;
    tunnel.spreadDb = 2.98765;
    tunnel.samples = 300;
    tunnel.distances = 5;
    profile.places.push_back(tunnel);
    std::string text = site::profileJson(profile);
    // The layout uses two-space indents and a trailing newline. Doubles are written to two
    // decimals, so -40.0432, 1.24951 and 2.98765 become -40.04, 1.25 and 2.99, while counts stay
    // whole.
    EXPECT_EQ(text,
              "{\n  \"places\": [\n    {\n      \"reader\": \"north\",\n      \"station\": 1,\n"
              "      \"rssi_1m\": -40.04,\n      \"exponent\": 1.25,\n      \"spread_db\": 2.99,\n"
              "      \"samples\": 300,\n      \"distances\": 5\n    }\n  ]\n}\n");
    site::Profile read;
    std::string error;
    ASSERT_TRUE(site::parseProfileJson(text, &read, &error)) << error;
    ASSERT_EQ(read.places.size(), 1u);
    EXPECT_EQ(read.places[0].reader, "north");
    // The value read back is the rounded one, not -40.0432.
    EXPECT_NEAR(read.places[0].rssi1m, -40.04, 1e-9);
    EXPECT_EQ(read.places[0].samples, 300);
}

TEST(ProfileJson, HandWrittenProfilesMayLeaveOutTheCounts) {
    site::Profile read;
    std::string error;
    // Unknown keys such as note and site are ignored, and absent samples default to 0.
    ASSERT_TRUE(site::parseProfileJson(
        R"({"places": [{"reader": "gate", "station": 0, "rssi_1m": -45, "exponent": 3,
            "spread_db": 2, "note": "from the 2025 survey"}], "site": "mine 4"})",
        &read, &error))
        << error;
    EXPECT_EQ(read.places[0].exponent, 3);
    EXPECT_EQ(read.places[0].samples, 0);
    // An empty places list is a valid profile.
    ASSERT_TRUE(site::parseProfileJson(R"({"places": []})", &read, &error)) << error;
    EXPECT_TRUE(read.places.empty());
}

TEST(ProfileJson, BrokenProfilesAreRefusedSayingWhere) {
    // These are the keys of a full place without braces, so cases can wrap the text, repeat it or
    // append to it.
    const std::string good = R"("reader": "a", "station": 1, "rssi_1m": -40, "exponent": 2, )"
                             R"("spread_db": 1)";
    struct Case {
        std::string text;
        const char* error;
    };
    // Messages number places from 1, and range errors also name the reader and station. The same
    // reader and station twice is refused. A samples value of 1e40, far past int range, is refused
    // under the whole-number message.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"{\"places\": [", "not valid JSON"},
        {"[]", "expected an object with a \"places\" array"},
        {R"({"places": {}})", "expected an object"},
        {R"({"places": [3]})", "place 1: not an object"},
        {R"({"places": [{)" + good + R"(}, {"station": 1}]})", "place 2: reader must be a text"},
        {R"({"places": [{"reader": "a", "station": 1.5}]})", "place 1: station must be a whole"},
        {R"({"places": [{"reader": "a", "station": 1, "rssi_1m": "-40"}]})",
         "place 1: rssi_1m must be a number"},
        {R"({"places": [{"reader": "a", "station": 1, "rssi_1m": -40, "exponent": 2}]})",
         "spread_db must be a number"},
        {R"({"places": [{"reader": "a", "station": 1, "rssi_1m": -40, "exponent": 9, )"
         R"("spread_db": 1}]})",
         "place 1 (a station 1): exponent must be 1.0 to 6.0"},
        {R"({"places": [{)" + good + R"(}, {)" + good + R"(}]})", "listed twice"},
        {R"({"places": [{)" + good + R"(, "samples": 1e40}]})", "samples must be a whole"},
    };
    for (const Case& c : cases) {
        site::Profile read;
        std::string error;
        // Each broken text must fail with its phrase somewhere in the error.
        EXPECT_FALSE(site::parseProfileJson(c.text, &read, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
}

}  // namespace
