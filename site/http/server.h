// The browser's HTTP server: one thread of its own running Asio, one session object per
// connection, no thread per client (Boost.Beast's async server pattern). It reads each request
// within limits (header and body sizes, a read timeout), hands it to the handler and writes the
// answer, which may come later from another thread. A request the handler turns into an event
// stream stays open and gets what is broadcast; each such client has a bounded outbox, and one
// that does not keep up is dropped, so a slow client only ever slows itself.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace site {
namespace http {

struct ServerLimits {
    std::size_t headerBytes = 8 * 1024;
    std::size_t bodyBytes = 16 * 1024;
    int readSeconds = 10;  // for a whole request, and for an idle kept-alive connection
    std::size_t outboxBytes = 1024 * 1024;  // what may wait for one event-stream client
    int maxClients = 1000;                  // connections at once; more are answered 503 and closed
};

struct Request {
    std::string method;
    std::string target;
    std::string authorization;
    std::string body;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stream = false;  // 200 and text/event-stream: the connection joins the broadcast
};

// Answers once, from any thread; a connection closed meanwhile drops the answer.
using Respond = std::function<void(Response)>;
using Handler = std::function<void(const Request&, Respond)>;

class Server {
  public:
    Server(const ServerLimits& limits, Handler handler);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds `address`:`port` and starts the thread; false with `error` when the bind fails.
    bool start(const std::string& address, int port, std::string* error);
    void stop();

    // Runs `work` on the server's thread.
    void post(std::function<void()> work);
    // Runs `work` on the server's thread every `periodMs` until the stop; before start().
    void every(int periodMs, std::function<void()> work);
    // On the server's thread only: sends `message` to every event-stream client.
    void broadcast(const std::shared_ptr<const std::string>& message);

    int clients() const { return clients_.load(); }
    int streams() const { return streams_.load(); }
    std::uint64_t droppedStreams() const { return droppedStreams_.load(); }
    std::uint64_t requests() const { return requests_.load(); }
    int port() const { return boundPort_; }

    struct State;

  private:
    std::unique_ptr<State> state_;
    std::thread thread_;
    int boundPort_ = 0;
    std::atomic<int> clients_{0};
    std::atomic<int> streams_{0};
    std::atomic<std::uint64_t> droppedStreams_{0};
    std::atomic<std::uint64_t> requests_{0};
    friend class Session;
};

}  // namespace http
}  // namespace site
