/*
 * Sends a fixed number of tag reports to one endpoint as fast as the socket takes them. runFlood
 * opens a UDP socket. Unless a destination is given, it answers requests on that socket until a
 * login is accepted and floods the sender. Reports come from a TagPopulation, and the
 * FaultInjector may swap any of them for a malformed datagram. Each send goes through
 * sendPatiently, which retries failed sends. The stop flag is checked while waiting for the login
 * and before every send attempt, so a stop ends either phase. Counts and elapsed time go into
 * FloodResult and one summary log line.
 */
#include "tools/readersim/flood.h"

#include <chrono>
#include <thread>

#include "platform/net.h"
#include "tools/readersim/faults.h"
#include "tools/readersim/reader_requests.h"
#include "tools/readersim/tag_population.h"
#include "tools/readersim/udp_reader.h"

namespace {

// Receive waits are cut into 100 ms slices, so a stop is noticed within about that time.
constexpr int WAIT_SLICE_MS = 100;
constexpr int SEND_FAILURES_MAX = 1000;

// Answers requests until a login is accepted; false if stopped first.
bool waitForLogin(net::SocketHandle socket, const SimOptions& options, Log& log,
                  const std::atomic<bool>& stop, net::Endpoint& client) {
    ReplyPolicy policy = replyPolicy(options);
    log.line("flood: waiting for a login on %s", formatEndpoint(options.listen).c_str());
    std::uint8_t buffer[2048];
    while (!stop.load()) {
        net::Endpoint from;
        int size = net::receiveFromTimeout(socket, buffer, sizeof buffer, &from, WAIT_SLICE_MS);
        // On a timeout the loop goes back to check the stop flag.
        if (size < 0) continue;
        ReaderCodec::Received frame = ReaderCodec::validate(buffer, size);
        // Frames that fail validation are dropped without a log line.
        if (frame.result != ReaderCodec::ACCEPTED) continue;
        RequestAnswer answer = answerRequest(frame, policy);
        log.line("from %s: %s", formatEndpoint(from).c_str(), answer.description.c_str());
        // Some requests get logged but no reply.
        if (!answer.reply) continue;
        std::uint8_t reply[REPLY_FRAME_SIZE];
        net::sendTo(socket, reply,
                    ReaderCodec::encodeReply(answer.replyType, answer.resultCode, reply), from);
        // Only an accepted login ends the wait, and the login's sender becomes the flood target.
        if (frame.type == LoginRequest && answer.resultCode == LOGIN_ACCEPTED) {
            client = from;
            return true;
        }
    }
    return false;
}

// Blocking sends wait for room in the socket buffer; a failing one is retried a while.
bool sendPatiently(net::SocketHandle socket, const std::uint8_t* bytes, int size, net::Endpoint to,
                   const std::atomic<bool>& stop) {
    // Each call tries at most 1000 times, yielding between tries. A stop or running out of tries
    // returns false.
    for (int failures = 0; failures < SEND_FAILURES_MAX && !stop.load(); ++failures) {
        if (net::sendTo(socket, bytes, size, to) == size) return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace

FloodResult runFlood(const SimOptions& options, Log& log, const std::atomic<bool>& stop,
                     std::string& error) {
    // The exit code starts at 2, so any return before the flood begins reports that it could not
    // start.
    FloodResult result{2, 0, 0, 0, 0.0};
    net::startup();
    // With a given destination nobody needs to reach us, so the reader's port stays free.
    net::Endpoint local = options.listen;
    // Port 0 lets the system pick the port.
    if (options.floodToGiven) local.port = 0;
    net::SocketHandle socket = net::openUdp(local);
    if (socket == net::INVALID_SOCKET_HANDLE) {
        error =
            "cannot listen on " + formatEndpoint(local) + " (port busy, or not a local address)";
        return result;
    }
    net::Endpoint to = options.floodTo;
    // A stop before any login ends with exit code 1 and leaves error empty.
    if (!options.floodToGiven && !waitForLogin(socket, options, log, stop, to)) {
        net::closeSocket(socket);
        result.exitCode = 1;
        return result;
    }

    PopulationConfig config = populationConfig(options);
    // The flood's own tag count replaces the configured count, and the silent percentage is set to
    // zero.
    config.count = options.floodTags;
    config.silentPercent = 0;
    TagPopulation population(config, options.seed);
    // A seed derived from the same seed keeps the fault choices apart from the tag sequence.
    FaultInjector faults(options.faultPercent, faultSeed(options.seed));
    std::uint8_t frame[REPORT_FRAME_MAX];
    std::uint8_t malformed[MALFORMED_CAPACITY];
    log.line("flood: %lld reports over %d tags to %s", options.floodCount, options.floodTags,
             formatEndpoint(to).c_str());

    auto start = std::chrono::steady_clock::now();
    bool complete = true;
    for (long long k = 0; k < options.floodCount; ++k) {
        int size = population.nextReport(frame);
        const std::uint8_t* datagram = frame;
        int malformedSize = faults.maybeMalform(frame, size, malformed, nullptr);
        if (malformedSize > 0) {
            datagram = malformed;
            size = malformedSize;
        }
        // The first send that cannot get through ends the flood early.
        if (!sendPatiently(socket, datagram, size, to, stop)) {
            complete = false;
            break;
        }
        // Each datagram is counted as either a report or a malformed one, never both.
        ++(malformedSize > 0 ? result.malformed : result.reports);
        result.bytes += size;
    }
    // The time covers only the send loop, not the wait for a login.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    net::closeSocket(socket);

    long long sent = result.reports + result.malformed;
    log.line(
        "flood: sent %lld datagrams (%lld reports, %lld malformed), %lld bytes to %s in "
        "%.3f s, %.0f datagrams/s%s",
        sent, result.reports, result.malformed, result.bytes, formatEndpoint(to).c_str(),
        result.seconds, result.seconds > 0 ? sent / result.seconds : 0.0,
        complete ? "" : " (cut short)");
    result.exitCode = complete ? 0 : 1;
    return result;
}
