/*
 * Serves HTTP/1.1 with Boost.Asio and Beast on one background thread. The acceptor makes a Session
 * per connection; the Session reads one request under the header, body and time limits, hands it
 * to the Handler, and gets the answer posted back to the server's thread to write. An answer
 * marked as a stream turns the session into an event-stream client held in State::streams, and
 * broadcast pushes shared messages to each one through a bounded outbox. every and post run work
 * on the same thread, and stop posts the shutdown there and joins the thread.
 */
#include "site/http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <optional>
#include <set>

namespace site {
namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

class Session;

// Everything the server's thread touches, kept behind a pointer so the Server's header needs no
// Asio.
struct Server::State {
    State(const ServerLimits& l, Handler h) : limits(l), handler(std::move(h)) {}
    ServerLimits limits;
    Handler handler;
    // Before the context: a handler it destroys may hold the last reference to a session,
    // which then leaves these.
    std::set<Session*> sessions;                 // every open one, to close at the stop
    // These shared pointers keep event-stream sessions alive while no request or answer holds
    // them; only close removes one.
    std::set<std::shared_ptr<Session>> streams;  // the server thread's only
    // A concurrency hint of one: the context is run by the single server thread.
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
    // Timers made by every, owned here so the references repeat holds stay valid until the state
    // goes.
    std::vector<std::unique_ptr<asio::steady_timer>> timers;
    // Set on the server's thread at the stop: a timer whose wait completed just before its
    // cancel would otherwise arm itself again and keep the context running for ever.
    bool stopping = false;
};

namespace {

// The message is pasted in unescaped, so it must hold no quote or backslash.
std::string errorJson(const char* message) {
    // Fixed texts only: nothing the client sent goes into them.
    return std::string("{\"error\":\"") + message + "\"}";
}

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
  public:
    // The client count includes this session from its construction, which acceptNext relies on
    // when it compares with maxClients.
    Session(tcp::socket socket, Server& server)
        : stream_(std::move(socket)), server_(server), state_(*server.state_) {
        server_.clients_.fetch_add(1);
        state_.sessions.insert(this);
    }
    ~Session() {
        server_.clients_.fetch_sub(1);
        // The raw pointer leaves the open sessions' set only here, so the set holds exactly the
        // sessions still alive.
        state_.sessions.erase(this);
    }

    void startRead() {
        // A new parser for each request, so one request's limits and state never carry into the
        // next on a kept-alive connection.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(state_.limits.headerBytes));
        parser_->body_limit(state_.limits.bodyBytes);
        stream_.expires_after(std::chrono::seconds(state_.limits.readSeconds));
        bhttp::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    // The refusal is written without keep-alive, so its completion closes the connection.
    void refuseBusy() {
        Response response;
        response.status = 503;
        response.body = errorJson("too many clients");
        write(std::move(response), false);
    }

    // Queues `message` for an event-stream client; one that has too much waiting is dropped.
    void push(const std::shared_ptr<const std::string>& message) {
        if (closed_) return;
        // For example, with a 1000-byte limit and 900 bytes still waiting, a 200-byte message
        // drops the client instead of queueing it; the dropped count goes up once per such client.
        if (outboxBytes_ + message->size() > state_.limits.outboxBytes) {
            server_.droppedStreams_.fetch_add(1);
            close();
            return;
        }
        outbox_.push_back(message);
        outboxBytes_ += message->size();
        if (!writing_) writeNext();
    }

    void close() {
        // Idempotent: later calls, from pending handlers or the stop, do nothing.
        if (closed_) return;
        closed_ = true;
        if (streaming_) {
            streaming_ = false;
            server_.streams_.fetch_sub(1);
            // The temporary shared pointer keeps the session alive through the erase, even when
            // the set held the last other share.
            state_.streams.erase(shared_from_this());
        }
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

  private:
    void onRead(beast::error_code ec) {
        // A client hanging up, the idle timeout or a cancelled read ends the connection quietly,
        // with no answer.
        if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
            ec == asio::error::eof) {
            close();
            return;
        }
        // Any other read error gets a 400, or a 413 when a limit was hit, and the connection is
        // closed after it.
        if (ec) {
            Response response;
            bool tooLarge = ec == bhttp::error::header_limit || ec == bhttp::error::body_limit ||
                            ec == bhttp::error::buffer_overflow;
            response.status = tooLarge ? 413 : 400;
            response.body = errorJson(tooLarge ? "request too large" : "malformed request");
            write(std::move(response), false);
            return;
        }
        server_.requests_.fetch_add(1);
        const auto& message = parser_->get();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        auto authorization = message.find(bhttp::field::authorization);
        if (authorization != message.end())
            request.authorization = std::string(authorization->value());
        request.body = message.body();
        // Kept-alive and HEAD are taken from this request now, because the parser is replaced on
        // the next read.
        keepAlive_ = message.keep_alive();
        head_ = message.method() == bhttp::verb::head;
        // The answer may come from a worker: no read timeout while it is on its way.
        stream_.expires_never();
        // The answer keeps the session until it is written or the connection is gone.
        std::shared_ptr<Session> self = shared_from_this();
        asio::io_context& context = state_.context;
        // The share of the session goes back to the server's thread with the answer: a worker
        // that answered keeps none, so the session is never released (its socket closed, the
        // open sessions' list changed) on the worker's thread.
        state_.handler(request, [self, &context](Response response) mutable {
            // The response is moved into the posted work, so it is written on the server's thread
            // whichever thread answered.
            asio::post(context, [self = std::move(self), response = std::move(response)]() mutable {
                self->answer(std::move(response));
            });
        });
    }

    void answer(Response response) {
        // The connection may have closed while the handler was working; the answer is then
        // dropped.
        if (closed_) return;
        // A streaming answer's body becomes the stream's opening rather than a normal response
        // body.
        if (response.stream) {
            startStream(std::move(response.body));
            return;
        }
        write(std::move(response), keepAlive_);
    }

    void write(Response response, bool keepAlive) {
        auto message = std::make_shared<bhttp::response<bhttp::string_body>>();
        message->version(11);
        message->result(static_cast<unsigned>(response.status));
        message->set(bhttp::field::server, "tagwatch");
        message->set(bhttp::field::content_type, response.contentType);
        message->set(bhttp::field::cache_control, "no-cache");
        message->set("X-Content-Type-Options", "nosniff");
        // Headers from the handler are set after the defaults, so one with the same name replaces
        // the default.
        for (const auto& header : response.headers) message->set(header.first, header.second);
        message->body() = std::move(response.body);
        message->keep_alive(keepAlive);
        // Sets Content-Length from the body, so a HEAD answer still tells the body's length.
        message->prepare_payload();
        // A HEAD answer says how long the body would be and sends none.
        bool head = head_;
        // The same time limit covers the write, so a client that stops reading is closed.
        stream_.expires_after(std::chrono::seconds(state_.limits.readSeconds));
        // The message is captured so it lives until the write completes; a completed keep-alive
        // write starts the next read.
        auto done = [self = shared_from_this(), message, keepAlive](beast::error_code ec,
                                                                    std::size_t) {
            if (ec || !keepAlive) {
                self->close();
                return;
            }
            self->startRead();
        };
        if (head) {
            // The serializer refers to the message and must outlive the write, so the completion
            // handler holds a share of it.
            auto serializer =
                std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*message);
            bhttp::async_write_header(
                stream_, *serializer,
                [serializer, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        } else {
            bhttp::async_write(stream_, *message, done);
        }
    }

    // `opening` goes out first, after the header.
    void startStream(std::string opening) {
        // Registered before the first write, so broadcasts from now on are queued behind the
        // header.
        streaming_ = true;
        server_.streams_.fetch_add(1);
        state_.streams.insert(shared_from_this());
        // A stream stays open with no deadline; only a failed write, the outbox limit, a hang-up
        // or the stop ends it.
        stream_.expires_never();
        auto header = std::make_shared<std::string>(
            "HTTP/1.1 200 OK\r\nServer: tagwatch\r\nContent-Type: text/event-stream\r\n"
            "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
            "Connection: close\r\n\r\n");
        if (!opening.empty()) header->append(opening);
        // Put at the front so the status line and headers go before anything already queued.
        outbox_.push_front(header);
        outboxBytes_ += header->size();
        writeNext();
        watchForClose();
    }

    // A stream client says nothing more; a read that ends tells that it went away.
    void watchForClose() {
        // Anything the client sends is read into discard_ and ignored; a read error, including the
        // hang-up, closes the stream.
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        self->close();
                                        return;
                                    }
                                    self->watchForClose();
                                });
    }

    void writeNext() {
        if (closed_ || outbox_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // The front message stays queued and counted in outboxBytes_ until its write completes, so
        // the limit includes the one in flight; one write at a time keeps the messages in order.
        std::shared_ptr<const std::string> message = outbox_.front();
        asio::async_write(stream_, asio::buffer(*message),
                          [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                              // After a close the outbox is left as it is; nothing more is
                              // written.
                              if (self->closed_) return;
                              self->outboxBytes_ -= message->size();
                              self->outbox_.pop_front();
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->writeNext();
                          });
    }

    beast::tcp_stream stream_;
    Server& server_;
    Server::State& state_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bool keepAlive_ = false;
    bool head_ = false;
    bool closed_ = false;
    bool streaming_ = false;
    bool writing_ = false;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    std::size_t outboxBytes_ = 0;
    // Scratch space for watchForClose's reads, which are never looked at.
    char discard_[512];
};

namespace {

void acceptNext(Server& server, Server::State& state) {
    state.acceptor.async_accept([&server, &state](beast::error_code ec, tcp::socket socket) {
        // A cancelled accept or a closed acceptor ends the loop; any other error skips that
        // connection and accepts again.
        if (ec == asio::error::operation_aborted || !state.acceptor.is_open()) return;
        if (!ec) {
            auto session = std::make_shared<Session>(std::move(socket), server);
            // The new session already counts itself: with maxClients 10, the eleventh open
            // connection sees 11 and gets the 503.
            if (server.clients() > state.limits.maxClients)
                session->refuseBusy();
            else
                session->startRead();
        }
        acceptNext(server, state);
    });
}

}  // namespace

Server::Server(const ServerLimits& limits, Handler handler)
    : state_(std::make_unique<State>(limits, std::move(handler))) {}

Server::~Server() {
    // Stopping first joins the thread, so nothing runs on the context while the state is
    // destroyed.
    stop();
    // What is still queued goes with the context, while the counters it touches are alive.
    state_.reset();
}

bool Server::start(const std::string& address, int port, std::string* error) {
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address(address, ec), static_cast<unsigned short>(port));
    if (ec) {
        *error = "--http: bad address " + address;
        return false;
    }
    tcp::acceptor& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // Port 0 lets the system choose a free port, which boundPort_ then records.
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "--http: cannot listen on " + address + ":" + std::to_string(port) + ": " +
                 ec.message();
        return false;
    }
    boundPort_ = acceptor.local_endpoint().port();
    acceptNext(*this, *state_);
    // The accept loop is armed before the thread starts, so run() has work and does not return at
    // once.
    thread_ = std::thread([this] { state_->context.run(); });
    return true;
}

void Server::stop() {
    // Nothing to stop when start never succeeded or stop has already run.
    if (!thread_.joinable()) return;
    asio::post(state_->context, [this] {
        beast::error_code ignored;
        state_->stopping = true;
        state_->acceptor.close(ignored);
        for (auto& timer : state_->timers) timer->cancel();
        // Iterates a copy, since a session's destructor erases itself from sessions.
        std::vector<Session*> open(state_->sessions.begin(), state_->sessions.end());
        for (Session* session : open) session->close();
    });
    // The closes end every pending operation; run() returns once nothing is left.
    thread_.join();
}

namespace {

// The timer and the flag are held by reference, so both must outlive the waits; they are owned by
// State.
void repeat(asio::steady_timer& timer, const bool& stopping, int periodMs,
            std::function<void()> work) {
    timer.expires_after(std::chrono::milliseconds(periodMs));
    timer.async_wait(
        [&timer, &stopping, periodMs, work = std::move(work)](beast::error_code ec) mutable {
            if (ec || stopping) return;
            work();
            // The work is moved into the next wait, so one function object travels from period to
            // period without copies.
            repeat(timer, stopping, periodMs, std::move(work));
        });
}

}  // namespace

// Works on the timers list and the context, so it is meant to be called before start or on the
// server's thread.
void Server::every(int periodMs, std::function<void()> work) {
    state_->timers.push_back(std::make_unique<asio::steady_timer>(state_->context));
    repeat(*state_->timers.back(), state_->stopping, periodMs, std::move(work));
}

void Server::post(std::function<void()> work) {
    asio::post(state_->context, std::move(work));
}

void Server::broadcast(const std::shared_ptr<const std::string>& message) {
    // Copied because push may close a session, which erases it from streams during the loop;
    // streams is the server thread's, so broadcast must run there, for example from work given to
    // every or post.
    std::vector<std::shared_ptr<Session>> streams(state_->streams.begin(), state_->streams.end());
    for (auto& session : streams) session->push(message);
}

}  // namespace http
}  // namespace site
