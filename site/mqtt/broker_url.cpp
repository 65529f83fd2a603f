/*
 * Parses a broker URL into host, port and TLS flag, checks a topic prefix, and builds topic names
 * and client ids from them by plain concatenation, without any I/O.
 */
#include "site/mqtt/broker_url.h"

namespace site::mqtt {

namespace {

// Letters, digits, '-', '.' and '_' only, so a host with brackets, '/' or other punctuation is
// refused.
bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

bool parseBrokerUrl(const std::string& text, BrokerAddress* address, std::string* error) {
    BrokerAddress result;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        result.tls = true;
        result.port = MQTTS_PORT;
    } else {
        *error = "--mqtt: '" + text + "' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        *error =
            "--mqtt: give the user with --mqtt-user and the password with "
            "--mqtt-password-file, not in the URL";
        return false;
    }
    std::size_t colon = rest.find(':');
    result.host = rest.substr(0, colon);
    if (result.host.empty() || result.host.size() > 253) {
        *error = "--mqtt: no host in '" + text + "'";
        return false;
    }
    for (char c : result.host) {
        if (!hostCharacter(c)) {
            *error = "--mqtt: bad host '" + result.host + "' in '" + text + "'";
            return false;
        }
    }
    if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        long value = 0;
        // At most five characters keeps value below 100000, so it cannot overflow; a non-digit is
        // still folded in but sets digits to false.
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port) {
            if (c < '0' || c > '9') digits = false;
            value = value * 10 + (c - '0');
        }
        if (!digits || value < 1 || value > 65535) {
            *error = "--mqtt: bad port '" + port + "' in '" + text + "' (1 to 65535)";
            return false;
        }
        result.port = static_cast<int>(value);
    }
    *address = result;
    return true;
}

bool checkTopicPrefix(const std::string& prefix, std::string* error) {
    bool emptyLevel = prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
                      prefix.find("//") != std::string::npos;
    // The three-character string holds '+', '#' and a NUL byte, and none of them may appear in the
    // prefix.
    if (emptyLevel || prefix.find_first_of(std::string("+#\0", 3)) != std::string::npos ||
        prefix.size() > 1000) {
        *error = "--mqtt-prefix: bad prefix '" + prefix +
                 "' (topic levels separated by /, no + or #, no empty level)";
        return false;
    }
    return true;
}

std::string readerStatusTopic(const std::string& prefix, const std::string& reader) {
    // e.g. prefix "site/a" and reader "north" give "site/a/readers/north/status".
    return prefix + "/readers/" + reader + "/status";
}

std::string tagTopic(const std::string& prefix, std::uint32_t tagId) {
    return prefix + "/tags/" + std::to_string(tagId);
}

std::string eventsTopic(const std::string& prefix) {
    return prefix + "/events";
}

std::string defaultClientId(const std::string& hostName, const std::string& prefix) {
    // An empty host name becomes "host"; e.g. "box" and "site/a" give "tagwatch-box-site/a".
    return "tagwatch-" + (hostName.empty() ? std::string("host") : hostName) + "-" + prefix;
}

std::string readerClientId(const std::string& clientId, const std::string& reader) {
    // e.g. client id "tagwatch-box-site/a" and reader "north" give "tagwatch-box-site/a/north",
    // one id per reader, derived from the service's.
    return clientId + "/" + reader;
}

}  // namespace site::mqtt
