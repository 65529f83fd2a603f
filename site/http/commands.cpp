/*
 * Sends the page's alert and text-message commands to tag readers one at a time on a worker
 * thread, and keeps switched-on alerts repeating. alert() and sms() queue a task that calls
 * send(), which fires the request and polls the reader for an ack or a reject until the answer
 * time runs out, then hands the result to the caller's callback. A sent alert command updates
 * running_, a list shared under mutex_ with repeat(), alerts() and runningAlerts(). repeat()
 * resends each running alert and switches off those past their end time.
 */
#include "site/http/commands.h"

#include <chrono>
#include <thread>

#include "protocol/reader_codec.h"
#include "site/http/zoned_time.h"

namespace site {
namespace http {

namespace {

constexpr int QUEUED_COMMANDS_MAX = 32;
constexpr int REPEAT_MS = 1000;

}  // namespace

Commands::Commands(const std::vector<ReaderPort*>& readers, int alertMinutes, int answerMs)
    : readers_(readers),
      alertMs_(static_cast<std::int64_t>(alertMinutes) * 60 * 1000),
      answerMs_(answerMs),
      worker_(QUEUED_COMMANDS_MAX, REPEAT_MS, [this] { repeat(); }) {}

Commands::~Commands() {
    stop();
}

void Commands::stop() {
    worker_.stop();
}

// One request, then the reader's answer or the end of the wait. The protocol's answers name no
// request, so the commands go one at a time.
CommandResult Commands::send(std::int32_t reader, bool alert,
                             const std::function<void()>& request) {
    // reader must be a valid index into readers_, from 0 to its size minus 1.
    ReaderPort& port = *readers_[static_cast<std::size_t>(reader)];
    CommandResult result;
    // A reader that is not logged in is answered with 503 at once, without sending; status stays
    // 200 on every other path, the no-answer one included.
    if (!port.figures().loggedIn) {
        result.status = 503;
        result.body = {{"error", "reader " + port.name() + " is not logged in"},
                       {"parameter", "reader"}};
        return result;
    }
    int ack = alert ? TagAlertAck : SmsAck;
    int reject = alert ? TagAlertReject : SmsReject;
    // Cleared before the request so an answer left over from an earlier command is not taken for
    // this one.
    port.clearAnswer();
    request();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerMs_);
    const char* answer = "no answer";
    // Polls every 5 ms until the deadline; with answerMs 3000 that is up to about 600 checks. Any
    // answer code other than this command's ack or reject is ignored and the wait goes on.
    while (std::chrono::steady_clock::now() < deadline) {
        int got = port.answer();
        if (got == ack || got == reject) {
            answer = got == ack ? "ack" : "rejected";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.body = {{"result", answer}, {"reader", port.name()}};
    return result;
}

bool Commands::alert(const AlertCommand& command, CommandDone done) {
    return worker_.push([this, command, done = std::move(done)] {
        ReaderPort& port = *readers_[static_cast<std::size_t>(command.reader)];
        // The request lambda captures by reference, which holds because send() runs it before
        // returning.
        CommandResult result = send(
            command.reader, true, [&] { port.sendAlert(command.station, command.id, command.on); });
        // Only a sent command (status 200) changes running_; the lock is needed because alerts()
        // and runningAlerts() read it from other threads.
        if (result.status == 200) {
            std::lock_guard<std::mutex> hold(mutex_);
            std::int64_t now = utcNowMs();
            bool found = false;
            for (auto it = running_.begin(); it != running_.end();) {
                bool same = it->reader == command.reader && it->station == command.station &&
                            it->id == command.id;
                // Switching off removes every matching entry, so repeat() stops resending it.
                if (same && !command.on) {
                    it = running_.erase(it);
                    continue;
                }
                // Switched on again: the time starts afresh.
                if (same) it->untilMs = now + alertMs_;
                found = found || same;
                ++it;
            }
            // A rejected alert does not sound; one without an answer may, and the repetition
            // makes up for a lost request, as in the monitor.
            if (command.on && !found && result.body["result"] != "rejected")
                running_.push_back(
                    Running{command.reader, command.station, command.id, now, now + alertMs_});
        }
        // The command's fields are added to every result, the 503 one included, before done runs
        // on the worker thread.
        result.body["action"] = command.on ? "on" : "off";
        result.body["station"] = command.station;
        result.body["id"] = command.id;
        done(std::move(result));
    });
}

bool Commands::sms(const SmsCommand& command, CommandDone done) {
    return worker_.push([this, command, done = std::move(done)] {
        ReaderPort& port = *readers_[static_cast<std::size_t>(command.reader)];
        CommandResult result = send(command.reader, false, [&] {
            port.sendSms(command.station, command.id, command.number, command.gbkText);
        });
        result.body["station"] = command.station;
        result.body["id"] = command.id;
        result.body["number"] = command.number;
        done(std::move(result));
    });
}

void Commands::repeat() {
    // Entries are copied out under the lock and sent after it is released, so sendAlert never runs
    // while mutex_ is held.
    std::vector<Running> due;
    std::vector<Running> over;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::int64_t now = utcNowMs();
        for (auto it = running_.begin(); it != running_.end();) {
            // An entry whose end time has come is removed and sent one last time as off; the
            // others are sent as on again.
            if (now >= it->untilMs) {
                over.push_back(*it);
                it = running_.erase(it);
            } else {
                due.push_back(*it++);
            }
        }
    }
    for (const Running& alert : due)
        readers_[static_cast<std::size_t>(alert.reader)]->sendAlert(alert.station, alert.id, true);
    for (const Running& alert : over)
        readers_[static_cast<std::size_t>(alert.reader)]->sendAlert(alert.station, alert.id, false);
}

nlohmann::json Commands::alerts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    nlohmann::json list = nlohmann::json::array();
    // Each entry is listed with its reader's name, looked up by index, and both times shown
    // through zonedTime.
    for (const Running& alert : running_)
        list.push_back({{"reader", readers_[static_cast<std::size_t>(alert.reader)]->name()},
                        {"station", alert.station},
                        {"id", alert.id},
                        {"started", zonedTime(alert.startedMs)},
                        {"until", zonedTime(alert.untilMs)}});
    return list;
}

std::size_t Commands::runningAlerts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_.size();
}

}  // namespace http
}  // namespace site
