#include "protocol/reader_connection.h"

#include <atomic>

#include "platform/net.h"
#include "platform/thread.h"
#include "protocol/frame.h"
#include "protocol/reader_send.h"
#include "protocol/trace.h"
#include "tags/tag_table.h"

namespace ReaderConnection {
namespace {

enum ReceiverState { NO_RECEIVER = 0, RECEIVING = 1, STOPPING = 2 };

// Shared with the receive thread; no ordering between them is relied on.
std::atomic<net::SocketHandle> udpSocket{net::INVALID_SOCKET_HANDLE};
std::atomic<std::int32_t> loggedIn{0};
std::atomic<std::int32_t> silenceTicks{0};
std::atomic<std::int32_t> receiverState{NO_RECEIVER};

// User-interface thread only.
net::Endpoint readerAddress;
std::int32_t sendCountdown = 0;
os::Thread receiveThread;

// Set while closed, read by the receive thread it starts.
FrameObserver frameObserver = nullptr;
void* frameObserverContext = nullptr;

// Receive thread only.
std::uint8_t receiveBuffer[RECEIVE_BUFFER_SIZE];
net::Endpoint sender;

void sendLogin();
void sendHeartbeat();
void receiveLoop();
void receiveOne();

void handleLoginReply(const ReaderCodec::Received& frame) {
    int result = ReaderCodec::decodeLoginReply(frame);
    if (result == LOGIN_ACCEPTED) {
        trace("\r\nlogin ok.");
        loggedIn.store(1);
    } else if (result > 0) {
        trace("\r\nlogin fail.");
    }
}

void handleTagReport(const ReaderCodec::Received& frame) {
    ReaderCodec::TagReportFields report;
    if (!ReaderCodec::decodeTagReport(frame, &report)) return;
    TagTable::upsert(report.tagId, report.station, report.state, report.rssi, report.extra,
                     report.extraCount);
}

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

void dispatch(const ReaderCodec::Received& frame) {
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

// There is one connection per process, so its receive thread needs no context.
void runReceiveThread(void*) {
    receiveLoop();
}

// Ends the receive thread of the current socket and waits for it, so no old thread can
// outlive its socket or read a later one.
void stopReceiver() {
    if (receiverState.load() == RECEIVING) receiverState.store(STOPPING);
    net::SocketHandle socket = udpSocket.exchange(net::INVALID_SOCKET_HANDLE);
    net::interruptSocket(socket);
    os::joinThread(receiveThread);
    net::releaseSocket(socket);
    receiverState.store(NO_RECEIVER);
}

}  // namespace

void sendFrame(const std::uint8_t* frame, int size) {
    net::sendTo(udpSocket.load(), frame, size, readerAddress);
}

void initNetwork() {
    // Only the first call counts: a later one (a panel set up again) must not mark a running
    // receive thread as gone, which would leave it to read a later socket.
    static bool started = false;
    if (started) return;
    started = true;
    net::startup();
    receiverState.store(NO_RECEIVER);
}

void open(const char* ipText) {
    // A stop quickly followed by a start must still end with exactly one receiver on the
    // new socket.
    stopReceiver();
    // Bound at once to a system-chosen port: a receive on an unbound socket fails at once
    // on Windows (the loop would spin) and blocks for ever under Wine.
    net::SocketHandle socket = net::openUdp({0, 0});
    if (socket != net::INVALID_SOCKET_HANDLE) net::setReceiveBuffer(socket, SOCKET_RECEIVE_QUEUE);
    udpSocket.store(socket);
    readerAddress = {net::parseAddress(ipText), READER_PORT};
    loggedIn.store(0);
    sendCountdown = 1;
    silenceTicks.store(0);
    // Without a socket a receive thread would only spin on failing calls; the logins still
    // go out (and fail) on their rhythm until the operator stops and starts again.
    if (udpSocket.load() == net::INVALID_SOCKET_HANDLE) return;
    receiverState.store(RECEIVING);
    receiveThread = os::startThread(runReceiveThread, nullptr);
    if (!receiveThread.handle) receiverState.store(NO_RECEIVER);
}

void tick() {
    if (loggedIn.load() == 1 && silenceTicks.fetch_add(1) + 1 >= SILENCE_LIMIT) {
        loggedIn.store(0);
        silenceTicks.store(0);
        sendCountdown = LOGIN_RETRY_TICKS;
    }
    if (sendCountdown == 0) return;
    if (--sendCountdown != 0) return;
    if (loggedIn.load() == 0) {
        sendLogin();
        sendCountdown = LOGIN_RETRY_TICKS;
    } else {
        sendHeartbeat();
        sendCountdown = HEARTBEAT_TICKS;
    }
}

void setFrameObserver(FrameObserver observer, void* context) {
    frameObserver = observer;
    frameObserverContext = context;
}

std::int32_t isLoggedIn() {
    return loggedIn.load();
}

std::int32_t silenceTickCount() {
    return silenceTicks.load();
}

void close() {
    // Waiting for the receive thread here means a login reply that was being handled
    // cannot mark the closed link as logged in afterwards.
    stopReceiver();
    loggedIn.store(0);
    sendCountdown = 0;
    silenceTicks.store(0);
    trace("关闭udp端口\r\n");
}

namespace {

void sendLogin() {
    std::uint8_t frame[LOGIN_FRAME_SIZE];
    sendFrame(frame, ReaderCodec::encodeLoginRequest(DEFAULT_USER, DEFAULT_PASSWORD, frame));
    trace("\r\n登陆请求");
}

void sendHeartbeat() {
    if (loggedIn.load() == 0) return;
    std::uint8_t frame[HEARTBEAT_FRAME_SIZE];
    sendFrame(frame, ReaderCodec::encodeHeartbeat(frame));
}

void receiveLoop() {
    sender = {};
    while (receiverState.load() == RECEIVING) receiveOne();
}

void receiveOne() {
    int size = net::receiveFrom(udpSocket.load(), receiveBuffer, RECEIVE_BUFFER_SIZE, &sender);
    ReaderCodec::Received frame = Frame::check(receiveBuffer, size);
    if (frame.result != ReaderCodec::ACCEPTED) return;
    // Any valid frame, whatever its type, shows the reader is alive.
    silenceTicks.store(0);
    dispatch(frame);
    if (frameObserver) frameObserver(frameObserverContext, frame);
}

}  // namespace
}  // namespace ReaderConnection
