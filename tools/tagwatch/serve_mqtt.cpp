/*
 * Turns the --mqtt options into MqttSettings and adds one MqttOutlet to the fan. Every check fails
 * with EXIT_BAD_USAGE and a message naming the option, before anything is added. Without --mqtt it
 * adds nothing, unless some other broker option was given (mqttFirstOption holds its name); that
 * is an error.
 */
#include "tools/tagwatch/serve_mqtt.h"

#include <fstream>

#include "site/mqtt/mqtt_outlet.h"

namespace {

// The machine's name as the kernel knows it, for the default client id.
std::string hostName() {
    // When the file cannot be read, the name stays empty.
    std::ifstream file("/proc/sys/kernel/hostname");
    std::string name;
    std::getline(file, name);
    return name;
}

// The password is the file's first line; a password kept in a file stays out of the process
// list and the shell's history.
bool readPassword(const std::string& path, std::string* password) {
    std::ifstream file(path);
    if (!file || !std::getline(file, *password)) return false;
    // A trailing CR is stripped, so a file saved with CRLF line ends gives the same password. An
    // empty first line is taken as an empty password.
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return true;
}

}  // namespace

int openMqttOutlet(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    const WatchOptions& options = site.options;
    // No broker URL and no other broker option means MQTT is simply off.
    if (options.mqttUrl.empty()) {
        if (options.mqttFirstOption.empty()) return EXIT_OK;
        *error = options.mqttFirstOption + " needs --mqtt mqtt://HOST[:PORT]";
        return EXIT_BAD_USAGE;
    }
    site::mqtt::MqttSettings settings;
    if (!site::mqtt::parseBrokerUrl(options.mqttUrl, &settings.address, error) ||
        !site::mqtt::checkTopicPrefix(options.mqttPrefix, error))
        return EXIT_BAD_USAGE;
    settings.prefix = options.mqttPrefix;
    settings.intervalSeconds = options.mqttIntervalSeconds;
    if (!options.mqttCa.empty()) {
        if (!settings.address.tls) {
            *error = "--mqtt-ca: only for a broker reached by TLS (mqtts://)";
            return EXIT_BAD_USAGE;
        }
        // The CA file is only opened here to check that it can be read; only its path goes into
        // the settings.
        if (!std::ifstream(options.mqttCa)) {
            *error = "--mqtt-ca: cannot read '" + options.mqttCa + "'";
            return EXIT_BAD_USAGE;
        }
        settings.caFile = options.mqttCa;
    }
    settings.user = options.mqttUser;
    if (!options.mqttPasswordFile.empty()) {
        // MQTT has no password without a user name.
        if (options.mqttUser.empty()) {
            *error = "--mqtt-password-file needs --mqtt-user";
            return EXIT_BAD_USAGE;
        }
        if (!readPassword(options.mqttPasswordFile, &settings.password)) {
            *error = "--mqtt-password-file: cannot read '" + options.mqttPasswordFile + "'";
            return EXIT_BAD_USAGE;
        }
    }
    // Without --mqtt-client-id, the id is derived from the host name and the topic prefix.
    settings.clientId = options.mqttClientId.empty()
                            ? site::mqtt::defaultClientId(hostName(), options.mqttPrefix)
                            : options.mqttClientId;
    // Room for TAG_CAPACITY tags per reader: two readers give twice TAG_CAPACITY.
    auto tagCapacity = site.names.size() * static_cast<std::size_t>(TAG_CAPACITY);
    outlets->add(std::make_unique<site::mqtt::MqttOutlet>(settings, site.names, tagCapacity));
    return EXIT_OK;
}
