// A thread of the outlet's own for what may wait (a reader's answer, a history query), so that
// the server's thread never does. Jobs run one at a time in the order queued; the queue is
// bounded and a job that does not fit is refused at once.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace site {
namespace http {

class Worker {
  public:
    // `idle` (may be null) runs about every `idleMs` between jobs: the alerts' repetition.
    Worker(int capacity, int idleMs, std::function<void()> idle);
    ~Worker();  // stops: what is queued is dropped

    bool push(std::function<void()> job);
    void stop();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    int capacity_;
    int idleMs_;
    std::function<void()> idle_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace http
}  // namespace site
