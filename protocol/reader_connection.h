// The monitor's UDP link with one reader: login, heartbeat, liveness, the receive thread and
// its dispatch, and the two tag commands. One connection per process; the user-interface
// thread calls everything here, the receive thread is the connection's own.
#pragma once
#include <cstdint>

#include "protocol/reader_codec.h"

constexpr int RECEIVE_BUFFER_SIZE = 1024;
// What the socket may hold while the receive thread catches up: a reader reports a whole
// table's worth of tags (3000 in the lite build) back to back, and the system's default
// (about 200 KiB on Linux, where each small datagram costs over 800 bytes) drops most of it.
constexpr int SOCKET_RECEIVE_QUEUE = 2 * 1024 * 1024;
constexpr std::int32_t SILENCE_LIMIT = 30;
constexpr std::int32_t LOGIN_RETRY_TICKS = 3;
constexpr std::int32_t HEARTBEAT_TICKS = 10;

namespace ReaderConnection {

void initNetwork();             // before the first open; later calls do nothing
void open(const char* ipText);  // dotted reader address; starts the receive thread
void tick();                    // the one-second liveness step
std::int32_t isLoggedIn();
void close();

// Nothing is sent unless logged in; `action` is ALERT_ON or ALERT_OFF.
void sendTagAlert(std::int32_t station, std::uint32_t tagId, int action);
// Full build only: the lite build has no text message and does not define it.
void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t messageNumber,
             const char* text);

// Called on the receive thread with every frame that passed the checks, after the connection
// has handled it (a tag report is already in the table); for programs that pass the stream
// on. Set it while the connection is closed; null removes it.
using FrameObserver = void (*)(void* context, const ReaderCodec::Received& frame);
void setFrameObserver(FrameObserver observer, void* context);

// Ticks counted since the last valid frame while logged in; for tests and diagnostics.
std::int32_t silenceTickCount();

}  // namespace ReaderConnection
