// The site on an MQTT broker: PREFIX/events carries every place event in order (QoS 1),
// PREFIX/tags/ID each tag's current state (retained), PREFIX/readers/NAME/status each reader's
// link, "online" or "offline" (retained).
//
// MQTT keeps one last will per connection, so each reader's status has a connection of its
// own whose will is that reader's "offline": when the service dies, however it dies, the
// broker turns every reader it followed offline by itself. Events and tag states share one
// further connection, so they keep their order.
//
// Nothing here waits for the broker on the caller's thread: what is handed over goes into a
// bounded outbox (see outbox.h) under a short lock, and a thread of the outlet's own talks to
// the broker, reconnecting after a growing delay and resuming with what the outbox holds.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "site/mqtt/broker_connection.h"
#include "site/mqtt/outbox.h"
#include "site/mqtt/tag_states.h"
#include "site/outlet.h"

namespace site::mqtt {

struct MqttSettings {
    BrokerAddress address;
    std::string prefix = "tagmon";
    int intervalSeconds = 10;  // a tag's refreshed signal, at most this often
    std::string user;
    std::string password;
    std::string caFile;
    std::string clientId;
    int outboxCapacity = 10000;
    int answerMs = 5000;  // a broker silent this long at the start is an error
};

class MqttOutlet final : public Outlet {
  public:
    // `readers` (the site's reader names) must outlive the outlet; `tagCapacity` is how many
    // tags the site can follow at once.
    MqttOutlet(MqttSettings settings, const std::vector<std::string>& readers,
               std::size_t tagCapacity);
    ~MqttOutlet() override;

    // Connects every connection; false with `error` when one cannot connect or is refused.
    bool start(std::string* error) override;
    void placeEvent(const TagEvent& event) override;
    void sighting(const TagEvent& event) override;
    void linkChange(const LinkChange& change) override;
    void tick() override;
    void metrics(std::string* out) const override;
    void finish(int graceMs) override;

  private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
    };
    enum class Start { WAITING, CONNECTED, FAILED };

    std::int64_t nowMs() const;
    void run();
    bool startOutcome(std::string* error);
    bool takeNext(Message* message);
    void pumpEvents();
    void pumpStatuses();
    void watchMainConnection();
    bool handedOver();
    void say(const std::string& text) const;

    const MqttSettings settings_;
    const std::vector<std::string>& readers_;
    const std::string where_;  // "HOST:PORT"
    const std::chrono::steady_clock::time_point epoch_;

    // Shared between the callers' threads and the outlet's thread.
    mutable std::mutex mutex_;
    TagStates states_;
    Outbox outbox_;
    std::vector<bool> online_;  // each reader's link, as the status should say
    std::vector<std::uint32_t> due_;
    std::uint64_t droppedTold_ = 0;
    Start start_ = Start::WAITING;
    std::string startError_;
    std::condition_variable startChanged_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stopBy_{};

    // The outlet's thread's own.
    std::unique_ptr<BrokerConnection> main_;
    std::vector<std::unique_ptr<BrokerConnection>> statusConnections_;
    std::vector<int> statusSaid_;  // -1 nothing yet, 0 offline, 1 online
    std::vector<std::uint64_t> statusConnectionSeen_;
    Message held_;
    bool holding_ = false;
    std::uint64_t connectionsSeen_ = 0;
    std::uint64_t failuresSeen_ = 0;
    bool wasConnected_ = true;
    std::thread thread_;

    // For metrics(), from any thread.
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> reconnects_{0};
};

}  // namespace site::mqtt
