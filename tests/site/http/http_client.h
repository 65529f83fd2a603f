// A plain HTTP client for the server's tests: raw bytes out, the whole answer back, so that a
// test can send what no browser would.
#pragma once
#include <boost/asio.hpp>
#include <chrono>
#include <string>

namespace site {
namespace http {
namespace test {

struct Answer {
    int status = 0;  // 0: the connection closed without an answer
    std::string head;
    std::string body;
};

class Connection {
  public:
    Connection(const std::string& address, int port) : socket_(context_) {
        boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(address),
                                                static_cast<unsigned short>(port));
        socket_.connect(endpoint);
    }

    void send(const std::string& bytes) {
        boost::system::error_code ignored;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
    }

    // Reads until `until` appears or the server closes; false when it closed first.
    bool readUntil(const std::string& until, std::string* got) {
        char buffer[65536];
        std::size_t from = 0;
        while (got->find(until, from) == std::string::npos) {
            // Only the new bytes and what a match could straddle are searched again.
            from = got->size() > until.size() ? got->size() - until.size() : 0;
            boost::system::error_code ec;
            std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
            if (ec) return false;
            got->append(buffer, n);
        }
        return true;
    }

    // Everything until the server closes.
    std::string readAll() {
        std::string got;
        readUntil(std::string(1, '\0') + "never", &got);
        return got;
    }

    boost::asio::ip::tcp::socket& socket() { return socket_; }

  private:
    boost::asio::io_context context_;
    boost::asio::ip::tcp::socket socket_;
};

inline Answer parseAnswer(const std::string& raw) {
    Answer answer;
    std::size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return answer;
    answer.status = std::stoi(raw.substr(9, 3));
    answer.head = raw.substr(0, end);
    answer.body = raw.substr(end + 4);
    return answer;
}

// One request with "Connection: close", its answer read to the end.
inline Answer exchange(const std::string& address, int port, const std::string& method,
                       const std::string& target, const std::string& headers = "",
                       const std::string& body = "") {
    Connection connection(address, port);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + headers +
                          "Content-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
    connection.send(request);
    return parseAnswer(connection.readAll());
}

}  // namespace test
}  // namespace http
}  // namespace site
