#include "protocol/reader_connection.h"

#include "protocol/frame.h"
#include "protocol/trace.h"
#include "tags/tag_table.h"

namespace {

// Answers to heartbeats and tag requests change nothing here (every valid frame already reset
// the silence count); the full build notes them in its trace.
void traceAcknowledgement(std::uint8_t type) {
    if constexpr (!Variant::TRACE_ACKNOWLEDGEMENTS) return;
    switch (type) {
        case HeartbeatAck:
            trace("\r\nrcv heart beat ack.");
            break;
        case TagAlertAck:
            trace("\r\nrcv lable ser ack.");
            break;
        case TagAlertReject:
            trace("\r\nrcv lable ser rej.");
            break;
        case SmsAck:
            trace("\r\nrcv SMS ACK.");
            break;
        case SmsReject:
            trace("\r\nrcv SMS REJ.");
            break;
        default:
            break;
    }
}

}  // namespace

void ReaderConnection::initNetwork() {
    // A magic static: the first call starts the layer, calls from several connections made at
    // once wait for it, and later ones do nothing.
    static const bool started = (net::startup(), true);
    (void)started;
}

ReaderConnection::ReaderConnection(TagTable& table) : table_(table) {
    initNetwork();
}

ReaderConnection::~ReaderConnection() {
    stopReceiver();
}

void ReaderConnection::handleLoginReply(const ReaderCodec::Received& frame) {
    int result = ReaderCodec::decodeLoginReply(frame);
    if (result == LOGIN_ACCEPTED) {
        trace("\r\nlogin ok.");
        if (loggedIn_.exchange(1) == 0) logins_.fetch_add(1, std::memory_order_relaxed);
    } else if (result > 0) {
        trace("\r\nlogin fail.");
    }
}

void ReaderConnection::handleTagReport(const ReaderCodec::Received& frame) {
    ReaderCodec::TagReportFields report;
    if (!ReaderCodec::decodeTagReport(frame, &report)) return;
    table_.upsert(report.tagId, report.station, report.state, report.rssi, report.extra,
                  report.extraCount);
}

void ReaderConnection::dispatch(const ReaderCodec::Received& frame) {
    switch (frame.type) {
        case LoginReply:
            handleLoginReply(frame);
            break;
        case TagReport:
            handleTagReport(frame);
            break;
        default:
            traceAcknowledgement(frame.type);
            break;
    }
}

// The thread's context is the connection it reads for.
void ReaderConnection::runReceiveThread(void* context) {
    static_cast<ReaderConnection*>(context)->receiveLoop();
}

// Ends the receive thread of the current socket and waits for it, so no old thread can
// outlive its socket or read a later one.
void ReaderConnection::stopReceiver() {
    if (receiverState_.load() == RECEIVING) receiverState_.store(STOPPING);
    net::SocketHandle socket = udpSocket_.exchange(net::INVALID_SOCKET_HANDLE);
    net::interruptSocket(socket);
    os::joinThread(receiveThread_);
    net::releaseSocket(socket);
    receiverState_.store(NO_RECEIVER);
}

void ReaderConnection::sendFrame(const std::uint8_t* frame, int size) {
    net::sendTo(udpSocket_.load(), frame, size, readerAddress_);
}

void ReaderConnection::open(const char* ipText) {
    // A stop quickly followed by a start must still end with exactly one receiver on the
    // new socket.
    stopReceiver();
    // Bound at once to a system-chosen port: a receive on an unbound socket fails at once
    // on Windows (the loop would spin) and blocks for ever under Wine.
    net::SocketHandle socket = net::openUdp({0, 0});
    if (socket != net::INVALID_SOCKET_HANDLE) net::setReceiveBuffer(socket, SOCKET_RECEIVE_QUEUE);
    udpSocket_.store(socket);
    readerAddress_ = {net::parseAddress(ipText), READER_PORT};
    loggedIn_.store(0);
    sendCountdown_ = 1;
    silenceTicks_.store(0);
    // Without a socket a receive thread would only spin on failing calls; the logins still
    // go out (and fail) on their rhythm until the operator stops and starts again.
    if (udpSocket_.load() == net::INVALID_SOCKET_HANDLE) return;
    receiverState_.store(RECEIVING);
    receiveThread_ = os::startThread(runReceiveThread, this);
    if (!receiveThread_.handle) receiverState_.store(NO_RECEIVER);
}

void ReaderConnection::tick() {
    if (loggedIn_.load() == 1 && silenceTicks_.fetch_add(1) + 1 >= SILENCE_LIMIT) {
        loggedIn_.store(0);
        silenceTicks_.store(0);
        sendCountdown_ = LOGIN_RETRY_TICKS;
    }
    if (sendCountdown_ == 0) return;
    if (--sendCountdown_ != 0) return;
    if (loggedIn_.load() == 0) {
        sendLogin();
        sendCountdown_ = LOGIN_RETRY_TICKS;
    } else {
        sendHeartbeat();
        sendCountdown_ = HEARTBEAT_TICKS;
    }
}

void ReaderConnection::setFrameObserver(FrameObserver observer, void* context) {
    frameObserver_ = observer;
    frameObserverContext_ = context;
}

std::int32_t ReaderConnection::isLoggedIn() const {
    return loggedIn_.load();
}

std::int32_t ReaderConnection::silenceTickCount() const {
    return silenceTicks_.load();
}

void ReaderConnection::close() {
    // Waiting for the receive thread here means a login reply that was being handled
    // cannot mark the closed link as logged in afterwards.
    stopReceiver();
    loggedIn_.store(0);
    sendCountdown_ = 0;
    silenceTicks_.store(0);
    trace("关闭udp端口\r\n");
}

void ReaderConnection::sendLogin() {
    std::uint8_t frame[LOGIN_FRAME_SIZE];
    sendFrame(frame, ReaderCodec::encodeLoginRequest(DEFAULT_USER, DEFAULT_PASSWORD, frame));
    trace("\r\n登陆请求");
}

void ReaderConnection::sendHeartbeat() {
    if (loggedIn_.load() == 0) return;
    std::uint8_t frame[HEARTBEAT_FRAME_SIZE];
    sendFrame(frame, ReaderCodec::encodeHeartbeat(frame));
}

void ReaderConnection::receiveLoop() {
    sender_ = {};
    while (receiverState_.load() == RECEIVING) receiveOne();
}

void ReaderConnection::receiveOne() {
    int size = net::receiveFrom(udpSocket_.load(), receiveBuffer_, RECEIVE_BUFFER_SIZE, &sender_);
    ReaderCodec::Received frame = Frame::check(receiveBuffer_, size);
    // A failed receive call (the socket closing) is no datagram.
    if (size >= 0 && frame.result >= 0 && frame.result < CHECK_RESULTS)
        frameCounts_[frame.result].fetch_add(1, std::memory_order_relaxed);
    if (frame.result != ReaderCodec::ACCEPTED) return;
    // Any valid frame, whatever its type, shows the reader is alive.
    silenceTicks_.store(0);
    dispatch(frame);
    if (frameObserver_) frameObserver_(frameObserverContext_, frame);
}

std::uint64_t ReaderConnection::frameCount(ReaderCodec::CheckResult result) const {
    if (result < 0 || result >= CHECK_RESULTS) return 0;
    return frameCounts_[result].load(std::memory_order_relaxed);
}

std::uint64_t ReaderConnection::loginCount() const {
    return logins_.load(std::memory_order_relaxed);
}
