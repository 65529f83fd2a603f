// One connection to the broker on libmosquitto, driven from one thread only (the outlet's):
// connects without blocking, runs the network when asked, and when the connection fails or is
// lost tries again after a delay that doubles up to a limit. QoS 1 messages that were handed
// over and not yet acknowledged stay with the library across a reconnection and go out again.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "site/mqtt/broker_url.h"

struct mosquitto;

namespace site::mqtt {

struct ConnectionSettings {
    BrokerAddress address;
    std::string caFile;  // TLS: the CA that signed the broker's certificate; empty: the system's
    std::string user;    // empty: none
    std::string password;
    std::string clientId;
    std::string willTopic;  // empty: no last will
    std::string willPayload;
    int keepAliveSeconds = 30;
    // How long a connection may take to be answered before it counts as failed.
    int answerMs = 5000;
};

class BrokerConnection {
  public:
    explicit BrokerConnection(ConnectionSettings settings);
    ~BrokerConnection();
    BrokerConnection(const BrokerConnection&) = delete;
    BrokerConnection& operator=(const BrokerConnection&) = delete;

    // Makes the client (no I/O); false with `error` when the library refuses a setting.
    bool open(std::string* error);
    // Connects when a try is due and runs the network, waiting up to `waitMs` for it.
    void service(int waitMs);
    bool connected() const { return state_ == State::CONNECTED; }
    // Successful connections so far; a change means the broker may have lost what it kept.
    std::uint64_t connections() const { return connections_; }
    // Failed tries and lost connections so far, and what the last of them was.
    std::uint64_t failures() const { return failures_; }
    const std::string& lastFailure() const { return lastFailure_; }
    // True when the broker itself said no (bad credentials, an id it will not take).
    bool refused() const { return refused_; }
    int retryDelayMs() const { return delayMs_; }

    // QoS 1; false when not connected or the library would not take it.
    bool publish(const std::string& topic, const std::string& payload, bool retain);
    // Handed over and not yet acknowledged by the broker.
    int unacknowledged() const { return unacknowledged_; }
    std::uint64_t acknowledged() const { return acknowledged_; }
    // Says goodbye: the broker then keeps the last will to itself.
    void close();

    static constexpr int WINDOW = 64;  // messages in flight at once

  private:
    enum class State { IDLE, CONNECTING, CONNECTED, WAITING };
    using Clock = std::chrono::steady_clock;

    static void onConnect(mosquitto* client, void* self, int code);
    static void onDisconnect(mosquitto* client, void* self, int code);
    static void onPublish(mosquitto* client, void* self, int mid);
    void tryConnect();
    void failed(const std::string& why);

    ConnectionSettings settings_;
    mosquitto* client_ = nullptr;
    State state_ = State::IDLE;
    bool everConnected_ = false;
    Clock::time_point nextTry_{};
    Clock::time_point tryStarted_{};
    int delayMs_ = 0;
    std::uint64_t connections_ = 0;
    std::uint64_t failures_ = 0;
    std::string lastFailure_;
    bool refused_ = false;
    int unacknowledged_ = 0;
    std::uint64_t acknowledged_ = 0;
};

}  // namespace site::mqtt
