// UDP datagram sockets, IPv4 only. The Windows half uses Winsock 1.1; the POSIX half BSD
// sockets. Results are plain integers so the core never sees an OS type.
#pragma once
#include <cstdint>

namespace net {

using SocketHandle = std::intptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// IPv4 address and port, both in host byte order (127.0.0.1 is 0x7F000001).
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Starts the socket layer (WSAStartup with version 1.1 on Windows; nothing elsewhere).
void startup();

// The standard dotted-quad conversion: like inet_addr, an unparsable text yields
// 255.255.255.255 (0xFFFFFFFF).
std::uint32_t parseAddress(const char* dotted);

// A datagram socket bound to `local` (address 0 = any, port 0 = system-chosen), or
// INVALID_SOCKET_HANDLE when it cannot be created or bound.
SocketHandle openUdp(Endpoint local);
// The local port the system gave the socket, or 0.
std::uint16_t localPort(SocketHandle socket);

// Asks the system to queue up to `bytes` of received datagrams for the socket, and returns
// the size the system reports afterwards (-1 if it cannot tell). Systems may cap the request
// or report it with their own bookkeeping added (Linux doubles it).
int setReceiveBuffer(SocketHandle socket, int bytes);
int receiveBufferSize(SocketHandle socket);

int sendTo(SocketHandle socket, const void* bytes, int length, Endpoint to);

// Blocks for one datagram. Returns its size, or -1 for an error, a closed socket or a
// datagram longer than `capacity` (which is consumed and never handed out in part).
int receiveFrom(SocketHandle socket, void* buffer, int capacity, Endpoint* from);

// Like receiveFrom, but gives up after `timeoutMs` and returns -2.
int receiveFromTimeout(SocketHandle socket, void* buffer, int capacity, Endpoint* from,
                       int timeoutMs);

// Closes a socket that no other thread is using. For one that another thread may be receiving
// on, use the two steps below: closing under a blocked receive races with the reuse of the
// descriptor on POSIX.
void closeSocket(SocketHandle socket);

// Ending a socket that another thread may be blocked on takes two calls: interruptSocket makes
// the blocked receive (and every later one) return at once; releaseSocket frees what is left
// once that thread is known to be done with it (after it has been joined).
void interruptSocket(SocketHandle socket);
void releaseSocket(SocketHandle socket);

}  // namespace net
