// The monitor's UDP link with one reader: login, heartbeat, liveness, the receive thread and
// its dispatch, and the two tag commands. A connection fills the one table it was made with;
// a process may hold several, each with its own table. The thread that owns the connection
// (the user-interface thread of a monitor) calls everything here, the receive thread is the
// connection's own.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/net.h"
#include "platform/thread.h"
#include "protocol/reader_codec.h"

class TagTable;

constexpr int RECEIVE_BUFFER_SIZE = 1024;
// What the socket may hold while the receive thread catches up: a reader reports a whole
// table's worth of tags (3000 in the lite build) back to back, and the system's default
// (about 200 KiB on Linux, where each small datagram costs over 800 bytes) drops most of it.
constexpr int SOCKET_RECEIVE_QUEUE = 2 * 1024 * 1024;
constexpr std::int32_t SILENCE_LIMIT = 30;
constexpr std::int32_t LOGIN_RETRY_TICKS = 3;
constexpr std::int32_t HEARTBEAT_TICKS = 10;

class ReaderConnection {
  public:
    // Starts the socket layer once per process; later calls do nothing. Every connection
    // calls it when it is made.
    static void initNetwork();

    // A closed connection that will put tag reports into `table`, which must outlive it.
    explicit ReaderConnection(TagTable& table);
    ~ReaderConnection();  // ends the receive thread, without the close's trace
    ReaderConnection(const ReaderConnection&) = delete;
    ReaderConnection& operator=(const ReaderConnection&) = delete;

    void open(const char* ipText);  // dotted reader address; starts the receive thread
    void tick();                    // the one-second liveness step
    std::int32_t isLoggedIn() const;
    void close();

    // Nothing is sent unless logged in; `action` is ALERT_ON or ALERT_OFF.
    void sendTagAlert(std::int32_t station, std::uint32_t tagId, int action);
    // Full build only: the lite build has no text message and does not define it.
    void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t messageNumber,
                 const char* text);

    // Called on the receive thread with every frame that passed the checks, after the
    // connection has handled it (a tag report is already in the table); for programs that
    // pass the stream on. Set it while the connection is closed; null removes it.
    using FrameObserver = void (*)(void* context, const ReaderCodec::Received& frame);
    void setFrameObserver(FrameObserver observer, void* context);

    // Ticks counted since the last valid frame while logged in; for tests and diagnostics.
    std::int32_t silenceTickCount() const;
    // Datagrams received since the connection was made, by the check's verdict, and logins
    // accepted: figures for a service that reports on its links. Readable from any thread.
    std::uint64_t frameCount(ReaderCodec::CheckResult result) const;
    std::uint64_t loginCount() const;

  private:
    enum ReceiverState { NO_RECEIVER = 0, RECEIVING = 1, STOPPING = 2 };

    static void runReceiveThread(void* context);
    void stopReceiver();
    void sendFrame(const std::uint8_t* frame, int size);
    void sendLogin();
    void sendHeartbeat();
    void receiveLoop();
    void receiveOne();
    void dispatch(const ReaderCodec::Received& frame);
    void handleLoginReply(const ReaderCodec::Received& frame);
    void handleTagReport(const ReaderCodec::Received& frame);

    TagTable& table_;

    // Shared with the receive thread; no ordering between them is relied on.
    std::atomic<net::SocketHandle> udpSocket_{net::INVALID_SOCKET_HANDLE};
    std::atomic<std::int32_t> loggedIn_{0};
    std::atomic<std::int32_t> silenceTicks_{0};
    std::atomic<std::int32_t> receiverState_{NO_RECEIVER};
    static constexpr int CHECK_RESULTS = ReaderCodec::BAD_CHECKSUM + 1;
    std::atomic<std::uint64_t> frameCounts_[CHECK_RESULTS] = {};
    std::atomic<std::uint64_t> logins_{0};

    // The owning thread's only.
    net::Endpoint readerAddress_;
    std::int32_t sendCountdown_ = 0;
    os::Thread receiveThread_;

    // Set while closed, read by the receive thread it starts.
    FrameObserver frameObserver_ = nullptr;
    void* frameObserverContext_ = nullptr;

    // The receive thread's only.
    std::uint8_t receiveBuffer_[RECEIVE_BUFFER_SIZE];
    net::Endpoint sender_;
};
