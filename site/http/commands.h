// The page's commands to tags: alert on and off and a text message, each sent through its
// reader's link on the commands' own thread, which then waits for the reader's answer as
// `tagwatch alert` does. An alert switched on repeats every second, as the monitor's does,
// until switched off or for at most the alert minutes, so a forgotten alert stops by itself.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "site/http/params.h"
#include "site/http/site_view.h"
#include "site/http/worker.h"

namespace site {
namespace http {

struct CommandResult {
    int status = 200;
    nlohmann::json body;
};
using CommandDone = std::function<void(CommandResult)>;

class Commands {
  public:
    Commands(const std::vector<ReaderPort*>& readers, int alertMinutes, int answerMs);
    ~Commands();

    // False when too many commands wait already; `done` is called on the commands' thread.
    bool alert(const AlertCommand& command, CommandDone done);
    bool sms(const SmsCommand& command, CommandDone done);
    // The running alerts: reader, station, id, started, until.
    nlohmann::json alerts() const;
    std::size_t runningAlerts() const;
    // Before the links close: nothing is sent after this.
    void stop();

  private:
    struct Running {
        std::int32_t reader;
        std::int32_t station;
        std::uint32_t id;
        std::int64_t startedMs;  // UTC
        std::int64_t untilMs;
    };

    CommandResult send(std::int32_t reader, bool alert, const std::function<void()>& request);
    void repeat();

    std::vector<ReaderPort*> readers_;
    std::int64_t alertMs_;
    int answerMs_;
    mutable std::mutex mutex_;
    std::vector<Running> running_;
    Worker worker_;
};

}  // namespace http
}  // namespace site
