/*
 * Runs queued jobs one by one on its own thread, between calls to an optional idle callback due
 * every idleMs. push and stop take the mutex that run holds while it looks at the queue; run drops
 * it while a job or the idle callback runs, so a push never waits for a job to finish.
 */
#include "site/http/worker.h"

#include <chrono>

namespace site {
namespace http {

Worker::Worker(int capacity, int idleMs, std::function<void()> idle)
    : capacity_(capacity), idleMs_(idleMs), idle_(std::move(idle)) {
    thread_ = std::thread([this] { run(); });
}

Worker::~Worker() {
    stop();
}

bool Worker::push(std::function<void()> job) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A push after stop, or into a full queue, is refused at once instead of waiting.
    if (stopping_ || static_cast<int>(jobs_.size()) >= capacity_) return false;
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void Worker::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        // Queued jobs are dropped here; one already running finishes before join returns.
        jobs_.clear();
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

void Worker::run() {
    // nextIdle starts at now, so idle runs once as soon as the thread starts.
    auto nextIdle = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stopping_) {
        // A due idle call goes before any queued job; with an empty queue the wait ends at
        // nextIdle so the idle call is not missed.
        if (idle_ && std::chrono::steady_clock::now() >= nextIdle) {
            nextIdle = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs_);
            hold.unlock();
            idle_();
            hold.lock();
            continue;
        }
        if (jobs_.empty()) {
            if (idle_)
                wake_.wait_until(hold, nextIdle);
            else
                wake_.wait(hold);
            continue;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        job();
        hold.lock();
    }
}

}  // namespace http
}  // namespace site
