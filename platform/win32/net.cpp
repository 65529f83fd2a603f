/*
 * Winsock side of the IPv4 UDP layer. Endpoints hold address and port in host byte order, and they
 * are turned into network order only at the socket calls. A socket is opened already bound to a
 * local endpoint. It is then read either blocking or with a select-based timeout, and finally
 * closed. Interrupting a blocked receive closes the socket itself, so releaseSocket has nothing
 * left to do. startup must run before any other socket call.
 */
#include "platform/net.h"

#include <winsock2.h>

#include <cstring>

namespace net {
namespace {

sockaddr_in toSockaddr(Endpoint endpoint) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

}  // namespace

void startup() {
    WSADATA data;
    // Requests Winsock version 1.1.
    WSAStartup(0x0101, &data);
}

std::uint32_t parseAddress(const char* dotted) {
    return ntohl(inet_addr(dotted));
}

SocketHandle openUdp(Endpoint local) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
    sockaddr_in address = toSockaddr(local);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET_HANDLE;
    }
    return static_cast<SocketHandle>(s);
}

// 0 means getsockname failed. After a bind to port 0, this returns the port the system chose.
std::uint16_t localPort(SocketHandle socket) {
    sockaddr_in address;
    int length = sizeof address;
    if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) !=
        0)
        return 0;
    return ntohs(address.sin_port);
}

int receiveBufferSize(SocketHandle socket) {
    int bytes = 0;
    int length = sizeof bytes;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF,
                   reinterpret_cast<char*>(&bytes), &length) != 0)
        return -1;
    return bytes;
}

int setReceiveBuffer(SocketHandle socket, int bytes) {
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF,
               reinterpret_cast<const char*>(&bytes), sizeof bytes);
    // The granted size is read back because the system may round or cap the request. A failed
    // setsockopt shows up as the unchanged size.
    return receiveBufferSize(socket);
}

int sendTo(SocketHandle socket, const void* bytes, int length, Endpoint to) {
    sockaddr_in address = toSockaddr(to);
    return sendto(static_cast<SOCKET>(socket), static_cast<const char*>(bytes), length, 0,
                  reinterpret_cast<sockaddr*>(&address), sizeof address);
}

int receiveFrom(SocketHandle socket, void* buffer, int capacity, Endpoint* from) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    int length = sizeof address;
    // A datagram longer than the buffer fails with WSAEMSGSIZE and is discarded by Winsock,
    // so -1 covers it as well as a closed socket.
    int size = recvfrom(static_cast<SOCKET>(socket), static_cast<char*>(buffer), capacity, 0,
                        reinterpret_cast<sockaddr*>(&address), &length);
    if (from) {
        from->address = ntohl(address.sin_addr.s_addr);
        from->port = ntohs(address.sin_port);
    }
    return size == SOCKET_ERROR ? -1 : size;
}

int receiveFromTimeout(SocketHandle socket, void* buffer, int capacity, Endpoint* from,
                       int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    // For example, 1500 ms becomes 1 s and 500,000 µs. Winsock's select ignores its first
    // argument.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = select(0, &readable, nullptr, nullptr, &limit);
    // -2 is a timeout with nothing to read and -1 a select failure, so callers can tell the two
    // apart.
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    return receiveFrom(socket, buffer, capacity, from);
}

void closeSocket(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
    closesocket(static_cast<SOCKET>(socket));
}

// Winsock wakes a recvfrom blocked on a socket when another thread closes it; shutdown does
// not, for datagram sockets. So the close happens here and nothing is left to release.
void interruptSocket(SocketHandle socket) {
    closeSocket(socket);
}

void releaseSocket(SocketHandle) {}

}  // namespace net
