/*
 * Checks how a broker URL becomes a host, port and TLS flag, which topic prefixes pass, and how
 * topics and client ids are built from a prefix. Each table row is fed to one call and compared
 * field by field. On success the address fields are compared; on refusal only the error text is
 * compared.
 */
#include "site/mqtt/broker_url.h"

#include <gtest/gtest.h>

namespace {

TEST(BrokerUrl, TakesHostAndPortOrSaysWhatIsWrong) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
        const char* said;
    };
    const Case cases[] = {
        {"mqtt://127.0.0.1", true, "127.0.0.1", 1883, false, ""},
        {"mqtt://127.0.0.1:1884", true, "127.0.0.1", 1884, false, ""},
        {"mqtt://broker.site-2.example/", true, "broker.site-2.example", 1883, false, ""},
        {"mqtts://broker", true, "broker", 8883, true, ""},
        {"mqtts://broker:443", true, "broker", 443, true, ""},
        {"mqtt://h:65535", true, "h", 65535, false, ""},
        {"127.0.0.1:1883", false, "", 0, false, "is not mqtt://HOST[:PORT]"},
        {"http://127.0.0.1", false, "", 0, false, "is not mqtt://HOST[:PORT]"},
        {"MQTT://127.0.0.1", false, "", 0, false, "is not mqtt://HOST[:PORT]"},
        {"mqtt://", false, "", 0, false, "no host"},
        {"mqtt://:1883", false, "", 0, false, "no host"},
        {"mqtt://h:", false, "", 0, false, "bad port ''"},
        {"mqtt://h:0", false, "", 0, false, "bad port '0'"},
        {"mqtt://h:65536", false, "", 0, false, "bad port '65536'"},
        {"mqtt://h:18x3", false, "", 0, false, "bad port '18x3'"},
        {"mqtt://h:-1", false, "", 0, false, "bad port '-1'"},
        {"mqtt://h:1883/x", false, "", 0, false, "bad port '1883/x'"},
        {"mqtt://a b", false, "", 0, false, "bad host 'a b'"},
        {"mqtt://user:pw@h", false, "", 0, false, "--mqtt-user"},
    };
    for (const Case& c : cases) {
        site::mqtt::BrokerAddress address;
        std::string error;
        ASSERT_EQ(site::mqtt::parseBrokerUrl(c.url, &address, &error), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(address.host, c.host) << c.url;
            EXPECT_EQ(address.port, c.port) << c.url;
            EXPECT_EQ(address.tls, c.tls) << c.url;
        } else {
            EXPECT_NE(error.find(c.said), std::string::npos) << c.url << ": " << error;
            // Every error must begin with "--mqtt:", so the message points at the option that held
            // the URL.
            EXPECT_EQ(error.rfind("--mqtt:", 0), 0u) << error;
        }
    }
}

// A prefix is one or more non-empty levels joined by single slashes. Wildcards '+' and '#' are
// refused, and so is an embedded NUL, checked below with an explicit length so the byte is not cut
// off.
TEST(BrokerUrl, PrefixIsPlainTopicLevels) {
    struct Case {
        const char* prefix;
        bool ok;
    };
    const Case cases[] = {{"tagmon", true}, {"site/north-hall", true}, {"a/b/c", true},
                          {"", false},      {"/tagmon", false},        {"tagmon/", false},
                          {"a//b", false},  {"tag+mon", false},        {"tagmon/#", false},
                          {"#", false}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(site::mqtt::checkTopicPrefix(c.prefix, &error), c.ok) << c.prefix;
    }
    std::string error;
    EXPECT_FALSE(site::mqtt::checkTopicPrefix(std::string("a\0b", 3), &error));
}

// Topics are the prefix followed by fixed levels, and the tag id is printed in decimal up to the
// full unsigned 32-bit range.
TEST(BrokerUrl, TopicsAndClientIds) {
    EXPECT_EQ(site::mqtt::readerStatusTopic("site/a", "north-1"), "site/a/readers/north-1/status");
    EXPECT_EQ(site::mqtt::tagTopic("tagmon", 4294967295u), "tagmon/tags/4294967295");
    EXPECT_EQ(site::mqtt::eventsTopic("tagmon"), "tagmon/events");
    EXPECT_EQ(site::mqtt::defaultClientId("gatehouse", "tagmon"), "tagwatch-gatehouse-tagmon");
    // Ids must differ per connection or the broker drops the older one.
    EXPECT_NE(site::mqtt::readerClientId("x", "a"), site::mqtt::readerClientId("x", "b"));
    // A reader's client id must not just repeat the base id either.
    EXPECT_NE(site::mqtt::readerClientId("x", "a"), "x");
}

}  // namespace
