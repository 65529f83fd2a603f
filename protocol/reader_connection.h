// The monitor's UDP link with one reader: login, heartbeat, liveness, the receive thread and
// its dispatch, and the two tag commands. One connection per process; the user-interface
// thread calls everything but the receive loop.
#pragma once
#include <cstdint>

constexpr std::uint16_t READER_PORT = 4099;
constexpr int RECEIVE_BUFFER_SIZE = 1024;
// What the socket may hold while the receive thread catches up: a reader reports a whole
// table's worth of tags (3000 in the lite build) back to back, and the system's default
// (about 200 KiB on Linux, where each small datagram costs over 800 bytes) drops most of it.
constexpr int SOCKET_RECEIVE_QUEUE = 2 * 1024 * 1024;
constexpr std::int32_t SILENCE_LIMIT = 30;
constexpr std::int32_t LOGIN_RETRY_TICKS = 3;
constexpr std::int32_t HEARTBEAT_TICKS = 10;
constexpr std::int32_t STATION_MAX = 33;
constexpr std::uint8_t STATE_IGNORED = 14;
constexpr const char* DEFAULT_USER = "admin";
constexpr const char* DEFAULT_PASSWORD = "472916";

constexpr int ALERT_ON = 1;
constexpr int ALERT_OFF = 255;
constexpr int SMS_TEXT_MAX = 110;
constexpr int SMS_YEAR_BASE = 2020;

namespace ReaderConnection {

void initNetwork();              // once, before the first open
void open(const char* ipText);   // dotted reader address; starts the receive thread
void tick();                     // the one-second liveness step
std::int32_t isLoggedIn();
void close();

void sendLogin();
void sendHeartbeat();
void receiveLoop();
void receiveOne();

// Nothing is sent unless logged in.
void sendTagAlert(std::int32_t station, std::uint32_t tagId, int action);
#ifndef TAGMON_LITE
void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t messageNumber,
             const char* text);
#endif

// Ticks counted since the last valid frame while logged in; for tests and diagnostics.
std::int32_t silenceTickCount();

}  // namespace ReaderConnection
