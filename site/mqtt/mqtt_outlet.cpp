/*
 * Publishes the site to an MQTT broker from a thread of its own. The callers' placeEvent,
 * sighting, linkChange and tick only update TagStates, the Outbox and the reader flags under
 * mutex_, and run() drains them. run() opens a main connection for events and tag states, then one
 * connection per reader for its status. It wakes start() through startChanged_ once every
 * connection is up or one has failed. Each pass it services the connections, requeues every tag's
 * state after a reconnect, feeds the outbox to the main connection within its acknowledgement
 * window, and resends reader statuses that changed. finish() sets stopping_ and a deadline, joins
 * the thread, then reports the totals.
 */
#include "site/mqtt/mqtt_outlet.h"

#include <cstdio>
#include <cstring>

#include "site/event_json.h"

namespace site::mqtt {

namespace {

// Status connections carry one message now and then: looked after a few times a second.
constexpr int STATUS_SERVICE_MS = 50;
// How long the outlet's thread waits for the network when it has nothing to hand over.
constexpr int IDLE_WAIT_MS = 10;

// The text published on a reader's status topic, and the last will ("offline") of each status
// connection.
const char* statusText(bool online) {
    return online ? "online" : "offline";
}

}  // namespace

// Only sets up storage; no connection is made until start(). online_ starts all false, one flag
// per reader in the order of readers.
MqttOutlet::MqttOutlet(MqttSettings settings, const std::vector<std::string>& readers,
                       std::size_t tagCapacity)
    : settings_(std::move(settings)),
      readers_(readers),
      where_(settings_.address.host + ":" + std::to_string(settings_.address.port)),
      epoch_(std::chrono::steady_clock::now()),
      states_(tagCapacity),
      outbox_(settings_.outboxCapacity),
      online_(readers.size(), false) {
    // Reserved up front so tick() reuses this storage on each call.
    due_.reserve(tagCapacity);
}

MqttOutlet::~MqttOutlet() {
    // A grace of 0 ends the thread's loop on its first pass that sees the stop; finish() returns
    // at once if the thread was never started or was already joined.
    finish(0);
}

std::int64_t MqttOutlet::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

void MqttOutlet::say(const std::string& text) const {
    std::fprintf(stderr, "tagwatch: mqtt: %s\n", text.c_str());
}

bool MqttOutlet::start(std::string* error) {
    // run() owns every connection; this thread only waits for its verdict.
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate covers spurious wakeups and a run() that notified before this wait began.
    startChanged_.wait(hold, [this] { return start_ != Start::WAITING; });
    if (start_ == Start::CONNECTED) return true;
    *error = startError_;
    // On failure the thread has already left its loop, so the join is prompt and leaves thread_
    // unjoinable, which makes a later finish() return at once.
    hold.unlock();
    thread_.join();
    return false;
}

void MqttOutlet::placeEvent(const TagEvent& event) {
    // states_ is updated before anything is queued, so the state rendered when it goes out already
    // shows this event. The outbox skips the state if the tag's state is already waiting.
    std::lock_guard<std::mutex> hold(mutex_);
    states_.placeEvent(event, nowMs());
    outbox_.pushEvent(event);
    outbox_.pushState(event.tagId);
}

void MqttOutlet::sighting(const TagEvent& event) {
    // Only refreshes the tag's signal; nothing is queued here, and tick() later queues the tags
    // whose refresh is due.
    std::lock_guard<std::mutex> hold(mutex_);
    states_.sighting(event);
}

void MqttOutlet::linkChange(const LinkChange& change) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Matched by name, so a change for a name not in readers_ changes nothing. pumpStatuses on the
    // outlet's thread picks up the new flag.
    for (std::size_t k = 0; k < readers_.size(); ++k)
        if (readers_[k] == change.reader) online_[k] = change.loggedIn;
}

void MqttOutlet::tick() {
    // Queues the tags whose refresh is due, then reports the drops made since the last tick,
    // outside the lock.
    std::uint64_t dropped = 0;
    std::uint64_t newly = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        due_.clear();
        // Example: intervalSeconds 10 gives 10000 ms, computed in 64 bits.
        states_.due(nowMs(), static_cast<std::int64_t>(settings_.intervalSeconds) * 1000, &due_);
        for (std::uint32_t tagId : due_) outbox_.pushState(tagId);
        dropped = outbox_.droppedEvents() + outbox_.droppedStates();
        // Example: with 12 drops in all and droppedTold_ at 5, it reports 7 and remembers 12.
        newly = dropped - droppedTold_;
        droppedTold_ = dropped;
    }
    if (newly > 0)
        say(std::to_string(newly) + " messages dropped, the outbox of " +
            std::to_string(settings_.outboxCapacity) + " was full (" + std::to_string(dropped) +
            " in all)");
}

void MqttOutlet::metrics(std::string* out) const {
    // The outbox figures are copied together under one lock so they agree with each other; the
    // atomics are read without it.
    std::uint64_t droppedEvents = 0;
    std::uint64_t droppedStates = 0;
    int waiting = 0;
    int peak = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        droppedEvents = outbox_.droppedEvents();
        droppedStates = outbox_.droppedStates();
        waiting = outbox_.size();
        peak = outbox_.peak();
    }
    // Each figure is appended as a HELP line, then a TYPE line, then its sample lines.
    auto figure = [out](const char* name, const char* type, const char* help,
                        const std::string& lines) {
        *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type +
                "\n" + lines;
    };
    auto line = [](const char* name, std::uint64_t value) {
        return std::string(name) + " " + std::to_string(value) + "\n";
    };
    figure("tagwatch_mqtt_connected", "gauge",
           "1 while the service is connected to the broker, else 0.",
           line("tagwatch_mqtt_connected", connected_.load() ? 1 : 0));
    figure("tagwatch_mqtt_published_total", "counter",
           "Messages the broker has acknowledged: events, tag states and reader statuses.",
           line("tagwatch_mqtt_published_total", published_.load()));
    // One metric with two samples, told apart by the kind label.
    figure("tagwatch_mqtt_dropped_total", "counter",
           "Messages dropped because the outbox was full, by kind.",
           line("tagwatch_mqtt_dropped_total{kind=\"event\"}", droppedEvents) +
               line("tagwatch_mqtt_dropped_total{kind=\"state\"}", droppedStates));
    figure("tagwatch_mqtt_outbox_messages", "gauge", "Messages waiting for the broker.",
           line("tagwatch_mqtt_outbox_messages", static_cast<std::uint64_t>(waiting)));
    figure("tagwatch_mqtt_outbox_peak_messages", "gauge",
           "The most messages the outbox has held at once.",
           line("tagwatch_mqtt_outbox_peak_messages", static_cast<std::uint64_t>(peak)));
    figure("tagwatch_mqtt_outbox_capacity_messages", "gauge",
           "The most messages the outbox holds before it drops.",
           line("tagwatch_mqtt_outbox_capacity_messages",
                static_cast<std::uint64_t>(settings_.outboxCapacity)));
    figure("tagwatch_mqtt_reconnects_total", "counter",
           "Connections to the broker made again after one was lost.",
           line("tagwatch_mqtt_reconnects_total", reconnects_.load()));
}

void MqttOutlet::finish(int graceMs) {
    {
        // The stop and its deadline are read by run(), which keeps pumping until everything is
        // handed over or the deadline passes.
        std::lock_guard<std::mutex> hold(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        stopBy_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        // The links are closed: no reader is followed any more.
        for (std::size_t k = 0; k < online_.size(); ++k) online_[k] = false;
    }
    // The join comes before the summary, so every counter read below is final.
    thread_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    std::uint64_t dropped = outbox_.droppedEvents() + outbox_.droppedStates();
    say(std::to_string(published_.load()) + " messages published, " + std::to_string(dropped) +
        " dropped, " + std::to_string(outbox_.size() + (holding_ ? 1 : 0)) +
        " left unsent; the outbox held at most " + std::to_string(outbox_.peak()) + " of " +
        std::to_string(settings_.outboxCapacity));
}

// --- the outlet's thread -------------------------------------------------------------------

bool MqttOutlet::takeNext(Message* message) {
    // Pops under the lock and renders the JSON outside it, so callers on other threads wait only
    // for the pop. A state is rendered from the tag's snapshot at the time it is sent, not the
    // time it was queued.
    OutboxItem item;
    TagSnapshot state;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // An empty outbox gives false. A forgotten tag's item is consumed and also gives false,
        // which ends pumpEvents for this pass even if more items wait.
        if (!outbox_.pop(&item)) return false;
        // A tag forgotten since (the site had more than it can follow) has nothing to say.
        if (!item.isEvent && !states_.find(item.tagId, &state)) return false;
    }
    if (item.isEvent) {
        message->topic = eventsTopic(settings_.prefix);
        message->payload = placeEventJson(item.event).dump();
        // Events are not retained; tag states are (below), so a new subscriber gets each tag's
        // latest state.
        message->retain = false;
    } else {
        message->topic = tagTopic(settings_.prefix, item.tagId);
        message->payload = tagStateJson(state).dump();
        message->retain = true;
    }
    return true;
}

void MqttOutlet::pumpEvents() {
    // Keeps at most WINDOW messages unacknowledged on the main connection.
    while (main_->connected() && main_->unacknowledged() < BrokerConnection::WINDOW) {
        // Takes the next message only when none is held; an empty outbox leaves the loop with
        // holding_ false.
        if (!holding_ && !(holding_ = takeNext(&held_))) return;
        // A refused message stays in held_ and is tried first on a later pass, so the order holds
        // across a failed send or a reconnect.
        if (!main_->publish(held_.topic, held_.payload, held_.retain)) return;
        holding_ = false;
    }
}

void MqttOutlet::pumpStatuses() {
    std::vector<bool> online;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A copy, so publishing below runs without the lock.
        online = online_;
    }
    for (std::size_t k = 0; k < statusConnections_.size(); ++k) {
        BrokerConnection& connection = *statusConnections_[k];
        if (!connection.connected()) continue;
        // A broker started afresh has forgotten what it retained: say it again.
        bool fresh = statusConnectionSeen_[k] != connection.connections();
        int said = online[k] ? 1 : 0;
        // statusSaid_ starts at -1, which equals neither 0 nor 1, so each reader's first status is
        // always sent.
        if (!fresh && statusSaid_[k] == said) continue;
        if (connection.publish(readerStatusTopic(settings_.prefix, readers_[k]),
                               statusText(online[k]), true)) {
            // Both records change only when publish() accepts the message, so a refused status is
            // tried again on the next pass.
            statusSaid_[k] = said;
            statusConnectionSeen_[k] = connection.connections();
        }
    }
}

// Tells a lost connection and its return once each, and has every tag's state published again
// after a return, since the broker may have been started afresh without what it retained.
void MqttOutlet::watchMainConnection() {
    // A changed failure count is reported once, with the wait before the next try in whole
    // seconds; for example 2500 ms shows as 2 s.
    if (main_->failures() != failuresSeen_) {
        failuresSeen_ = main_->failures();
        // wasConnected_ holds the state seen on the previous pass, telling a link that dropped
        // from a retry that failed again.
        say((wasConnected_ ? "connection to " + where_ + " lost ("
                           : "cannot reach " + where_ + " (") +
            main_->lastFailure() + "), trying again in " +
            std::to_string(main_->retryDelayMs() / 1000) + " s");
    }
    wasConnected_ = main_->connected();
    // connectionsSeen_ is set when the start succeeds, so the first connection is not counted.
    // Each later change counts as a reconnect and queues every known tag.
    if (main_->connections() == connectionsSeen_) return;
    connectionsSeen_ = main_->connections();
    reconnects_.fetch_add(1);
    std::vector<std::uint32_t> tags;
    int waiting = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        states_.all(&tags);
        // A refresh, not news: it takes only the room there is.
        for (std::uint32_t tagId : tags) {
            // Stops at capacity, since pushing into a full outbox would drop older waiting states.
            // Tags whose state is already waiting are not doubled by pushState.
            if (outbox_.size() >= outbox_.capacity()) break;
            outbox_.pushState(tagId);
        }
        waiting = outbox_.size();
    }
    say("connected to " + where_ + " again, " + std::to_string(waiting) + " messages waiting");
}

bool MqttOutlet::handedOver() {
    // A connected status connection counts as done only once its reader was last said offline (0)
    // and nothing is unacknowledged. finish() set every reader offline, so this waits for those
    // publishes. Disconnected connections are not waited on.
    bool statusesSaid = true;
    for (std::size_t k = 0; k < statusConnections_.size(); ++k)
        if (statusConnections_[k]->connected() &&
            (statusSaid_[k] != 0 || statusConnections_[k]->unacknowledged() > 0))
            statusesSaid = false;
    std::lock_guard<std::mutex> hold(mutex_);
    // The main connection must also have nothing held, nothing queued and, while connected,
    // nothing unacknowledged.
    return statusesSaid && !holding_ && outbox_.size() == 0 &&
           (!main_->connected() || main_->unacknowledged() == 0);
}

// A failure before every connection is up ends the start: a broker that cannot be reached
// or refuses the service is told at once rather than tried for ever.
bool MqttOutlet::startOutcome(std::string* error) {
    // Checks the main connection first, then each status connection; the first one with any
    // failure supplies the error.
    std::vector<BrokerConnection*> all{main_.get()};
    for (auto& connection : statusConnections_) all.push_back(connection.get());
    bool allUp = true;
    for (BrokerConnection* connection : all) {
        if (connection->failures() > 0) {
            *error = "mqtt: cannot connect to " + where_ + ": " + connection->lastFailure();
            return false;
        }
        if (!connection->connected()) allUp = false;
    }
    if (allUp) return true;
    // False with an empty error means the connections are still coming up, which run() takes as a
    // reason to keep waiting.
    error->clear();
    return false;
}

void MqttOutlet::run() {
    // The main connection uses clientId as given. Each status connection gets a client id of its
    // own and a will of "offline" on its reader's status topic.
    ConnectionSettings base;
    base.address = settings_.address;
    base.caFile = settings_.caFile;
    base.user = settings_.user;
    base.password = settings_.password;
    base.answerMs = settings_.answerMs;
    ConnectionSettings events = base;
    events.clientId = settings_.clientId;
    main_ = std::make_unique<BrokerConnection>(events);
    std::string error;
    bool opened = main_->open(&error);
    // Opening stops at the first connection that fails; opened then stays false, so the loop
    // services nothing.
    for (std::size_t k = 0; opened && k < readers_.size(); ++k) {
        ConnectionSettings status = base;
        status.clientId = readerClientId(settings_.clientId, readers_[k]);
        status.willTopic = readerStatusTopic(settings_.prefix, readers_[k]);
        status.willPayload = statusText(false);
        statusConnections_.push_back(std::make_unique<BrokerConnection>(status));
        opened = statusConnections_.back()->open(&error);
        // -1 forces a first status publish; 0 never matches a connection count once connected, so
        // statusConnectionSeen_ is recorded at that first publish.
        statusSaid_.push_back(-1);
        statusConnectionSeen_.push_back(0);
    }

    bool started = false;
    auto nextStatusService = std::chrono::steady_clock::now();
    while (true) {
        bool stopping = false;
        std::chrono::steady_clock::time_point stopBy;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping = stopping_;
            stopBy = stopBy_;
        }
        // busy means the main connection could send now. Then service() returns without waiting,
        // otherwise it waits up to IDLE_WAIT_MS for the network. The outbox is checked under the
        // lock, and only when the window has room.
        bool busy = holding_ || (main_->connected() &&
                                 main_->unacknowledged() < BrokerConnection::WINDOW && [this] {
                                     std::lock_guard<std::mutex> hold(mutex_);
                                     return outbox_.size() > 0;
                                 }());
        if (opened) main_->service(busy ? 0 : IDLE_WAIT_MS);
        auto now = std::chrono::steady_clock::now();
        // Status connections are serviced on every pass before the start and while stopping,
        // otherwise at most every STATUS_SERVICE_MS.
        if (opened && (!started || stopping || now >= nextStatusService)) {
            for (auto& connection : statusConnections_) connection->service(0);
            nextStatusService = now + std::chrono::milliseconds(STATUS_SERVICE_MS);
        }

        if (!started) {
            bool up = opened && startOutcome(&error);
            // The start ends on success, on a reported error, or when finish() asks for a stop
            // first. After a failed open, startOutcome is skipped and the error from open() is
            // used.
            if (up || !error.empty() || stopping) {
                std::lock_guard<std::mutex> hold(mutex_);
                start_ = up ? Start::CONNECTED : Start::FAILED;
                // Set on success too, where start() does not read it.
                startError_ = error.empty() ? "mqtt: stopped before connecting" : error;
                startChanged_.notify_all();
                // On failure the lock is released by leaving the block before the connections are
                // closed below.
                if (!up) break;
                started = true;
                connectionsSeen_ = main_->connections();
            }
            // Still connecting: go round again without pumping.
            if (!up) continue;
            say("publishing to " + where_ + " under " + settings_.prefix + "/");
        }
        watchMainConnection();
        connected_.store(main_->connected());
        pumpEvents();
        pumpStatuses();
        // published_ sums the acknowledgements of every connection and is stored each pass for
        // metrics().
        std::uint64_t acknowledged = main_->acknowledged();
        for (auto& connection : statusConnections_) acknowledged += connection->acknowledged();
        published_.store(acknowledged);
        // Checked only after a full pass, so the offline statuses finish() asked for get a chance
        // to go out first.
        if (stopping && (handedOver() || now >= stopBy)) break;
    }
    for (auto& connection : statusConnections_) connection->close();
    main_->close();
    connected_.store(false);
}

}  // namespace site::mqtt
