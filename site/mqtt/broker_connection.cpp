/*
 * Wraps one libmosquitto client in a small state machine. open makes and configures the client and
 * leaves it WAITING with a try due at once; each service call starts a due try, runs the library's
 * loop, and counts a loop error or a try unanswered past answerMs as a failure. The library's
 * callbacks get this object as user data and either move it to CONNECTED or report through failed,
 * which schedules the next try with a doubling delay. publish works only while CONNECTED, and
 * close leaves the object IDLE, where service does nothing.
 */
#include "site/mqtt/broker_connection.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace site::mqtt {

namespace {

// Retry delays run 1000, 2000, 4000, 8000, then 16000 ms for every later failure, until a
// connection succeeds and resets them.
constexpr int FIRST_DELAY_MS = 1000;
constexpr int LAST_DELAY_MS = 16000;

std::string describe(int code) {
    // With MOSQ_ERR_ERRNO the library's code says only that a system call failed; errno holds why.
    if (code == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(code);
}

}  // namespace

BrokerConnection::BrokerConnection(ConnectionSettings settings) : settings_(std::move(settings)) {}

BrokerConnection::~BrokerConnection() {
    if (client_) mosquitto_destroy(client_);
}

bool BrokerConnection::open(std::string* error) {
    static std::once_flag initialised;
    // The library is initialised once per process, however many connections are opened.
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    // Passing this as user data is how the static callbacks find the connection; true asks for a
    // clean session.
    client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!client_) {
        *error = "mqtt: cannot make a client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(client_, WINDOW);
    mosquitto_connect_callback_set(client_, &BrokerConnection::onConnect);
    mosquitto_disconnect_callback_set(client_, &BrokerConnection::onDisconnect);
    mosquitto_publish_callback_set(client_, &BrokerConnection::onPublish);
    int code = MOSQ_ERR_SUCCESS;
    if (!settings_.user.empty())
        code = mosquitto_username_pw_set(
            client_, settings_.user.c_str(),
            settings_.password.empty() ? nullptr : settings_.password.c_str());
    // The last will is sent with QoS 1 and retained, so the broker keeps it for later subscribers
    // after an unexpected loss.
    if (code == MOSQ_ERR_SUCCESS && !settings_.willTopic.empty())
        code = mosquitto_will_set(client_, settings_.willTopic.c_str(),
                                  static_cast<int>(settings_.willPayload.size()),
                                  settings_.willPayload.data(), 1, true);
    // Without a CA file the system's certificate directory is used instead.
    if (code == MOSQ_ERR_SUCCESS && settings_.address.tls)
        code = mosquitto_tls_set(
            client_, settings_.caFile.empty() ? nullptr : settings_.caFile.c_str(),
            settings_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) {
        *error = "mqtt: " + describe(code);
        return false;
    }
    // WAITING with nextTry set to now makes the first service call start connecting.
    state_ = State::WAITING;
    nextTry_ = Clock::now();
    return true;
}

void BrokerConnection::failed(const std::string& why) {
    if (state_ == State::WAITING) return;  // told once per try
    ++failures_;
    lastFailure_ = why;
    state_ = State::WAITING;
    delayMs_ = delayMs_ == 0 ? FIRST_DELAY_MS : std::min(2 * delayMs_, LAST_DELAY_MS);
    nextTry_ = Clock::now() + std::chrono::milliseconds(delayMs_);
    // The library keeps the socket until told; a new try starts from a closed one.
    mosquitto_disconnect(client_);
}

void BrokerConnection::tryConnect() {
    refused_ = false;
    tryStarted_ = Clock::now();
    state_ = State::CONNECTING;
    // Both calls only start the connection; the broker's answer arrives through onConnect during a
    // later loop.
    int code = everConnected_
                   ? mosquitto_reconnect_async(client_)
                   : mosquitto_connect_async(client_, settings_.address.host.c_str(),
                                             settings_.address.port, settings_.keepAliveSeconds);
    // The first try made the library remember where the broker is, even when it failed.
    everConnected_ = true;
    // A try the library refuses at once counts as a failure and waits out the next delay.
    if (code != MOSQ_ERR_SUCCESS) failed(describe(code));
}

void BrokerConnection::service(int waitMs) {
    if (!client_) return;
    if (state_ == State::WAITING && Clock::now() >= nextTry_) tryConnect();
    // IDLE after close, or WAITING before the due time, runs no network at all.
    if (state_ == State::WAITING || state_ == State::IDLE) return;
    // Waits up to waitMs for the socket; a loop error counts as a failure and schedules the next
    // try.
    int code = mosquitto_loop(client_, waitMs, 1);
    if (code != MOSQ_ERR_SUCCESS) {
        failed(describe(code));
        return;
    }
    // e.g. with answerMs 5000, a try still CONNECTING 5.1 s after it started fails with "no answer
    // within 5 s".
    if (state_ == State::CONNECTING &&
        Clock::now() - tryStarted_ > std::chrono::milliseconds(settings_.answerMs))
        failed("no answer within " + std::to_string(settings_.answerMs / 1000) + " s");
}

bool BrokerConnection::publish(const std::string& topic, const std::string& payload, bool retain) {
    if (state_ != State::CONNECTED) return false;
    // QoS 1 with no message id wanted back; onPublish lowers unacknowledged_ again when the broker
    // acknowledges.
    int code = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 1, retain);
    if (code != MOSQ_ERR_SUCCESS) {
        failed(describe(code));
        return false;
    }
    ++unacknowledged_;
    return true;
}

void BrokerConnection::close() {
    if (state_ == State::CONNECTED) {
        mosquitto_disconnect(client_);
        // Lets the goodbye leave before the socket closes.
        mosquitto_loop(client_, 0, 1);
    }
    // State becomes IDLE whether or not it was connected, which also stops any further tries.
    state_ = State::IDLE;
}

void BrokerConnection::onConnect(mosquitto*, void* self, int code) {
    auto* connection = static_cast<BrokerConnection*>(self);
    // refused_ is set after failed and cleared by tryConnect, so it describes only the latest try.
    if (code != 0) {
        connection->failed(std::string("the broker refused the connection: ") +
                           mosquitto_connack_string(code));
        connection->refused_ = true;
        return;
    }
    connection->state_ = State::CONNECTED;
    // A success resets the backoff, so the next loss waits 1000 ms again.
    connection->delayMs_ = 0;
    ++connection->connections_;
}

void BrokerConnection::onDisconnect(mosquitto*, void* self, int code) {
    auto* connection = static_cast<BrokerConnection*>(self);
    if (connection->state_ == State::IDLE) return;  // our own goodbye
    connection->failed(code == 0 ? "disconnected" : describe(code));
}

void BrokerConnection::onPublish(mosquitto*, void* self, int) {
    auto* connection = static_cast<BrokerConnection*>(self);
    // The count never goes below zero, while acknowledged_ counts every acknowledgement.
    if (connection->unacknowledged_ > 0) --connection->unacknowledged_;
    ++connection->acknowledged_;
}

}  // namespace site::mqtt
