// Where the broker is and what the service is called there: the broker's URL, the topics under
// the site's prefix and the client id, read and checked without any I/O.
#pragma once
#include <cstdint>
#include <string>

namespace site::mqtt {

constexpr int MQTT_PORT = 1883;
constexpr int MQTTS_PORT = 8883;

struct BrokerAddress {
    std::string host;
    int port = MQTT_PORT;
    bool tls = false;
};

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (TLS, port 8883 unless given), a trailing "/"
// allowed; false with `error` saying what is wrong.
bool parseBrokerUrl(const std::string& text, BrokerAddress* address, std::string* error);

// A prefix is one or more topic levels; no wildcard, no empty level, no leading or trailing "/".
bool checkTopicPrefix(const std::string& prefix, std::string* error);

std::string readerStatusTopic(const std::string& prefix, const std::string& reader);
std::string tagTopic(const std::string& prefix, std::uint32_t tagId);
std::string eventsTopic(const std::string& prefix);

// "tagwatch-HOST-PREFIX": two services of one site on one machine share a prefix only by
// mistake, so the pair names a service; a broker drops the older of two clients with one id.
std::string defaultClientId(const std::string& hostName, const std::string& prefix);
// The id of the connection that carries `reader`'s status and its last will.
std::string readerClientId(const std::string& clientId, const std::string& reader);

}  // namespace site::mqtt
