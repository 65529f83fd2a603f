#include "platform/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

void startup() {}

std::uint32_t parseAddress(const char* dotted) {
    return ntohl(inet_addr(dotted));
}

SocketHandle openUdp(Endpoint local) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return INVALID_SOCKET_HANDLE;
    sockaddr_in address = toSockaddr(local);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return INVALID_SOCKET_HANDLE;
    }
    return fd;
}

std::uint16_t localPort(SocketHandle socket) {
    sockaddr_in address;
    socklen_t length = sizeof address;
    if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int receiveBufferSize(SocketHandle socket) {
    int bytes = 0;
    socklen_t length = sizeof bytes;
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0)
        return -1;
    return bytes;
}

// Linux caps SO_RCVBUF at net.core.rmem_max and reports twice what it keeps. A process with
// CAP_NET_ADMIN may go past the cap, which is tried only when the plain request fell short.
int setReceiveBuffer(SocketHandle socket, int bytes) {
    int fd = static_cast<int>(socket);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    if (receiveBufferSize(socket) < bytes)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    return receiveBufferSize(socket);
}

int sendTo(SocketHandle socket, const void* bytes, int length, Endpoint to) {
    sockaddr_in address = toSockaddr(to);
    return static_cast<int>(sendto(static_cast<int>(socket), bytes, static_cast<size_t>(length), 0,
                                   reinterpret_cast<sockaddr*>(&address), sizeof address));
}

int receiveFrom(SocketHandle socket, void* buffer, int capacity, Endpoint* from) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    socklen_t length = sizeof address;
    ssize_t size;
    do {
        // MSG_TRUNC reports the datagram's real size, so an oversized one is seen and dropped
        // whole instead of being handed out cut to the buffer.
        size = recvfrom(static_cast<int>(socket), buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                        reinterpret_cast<sockaddr*>(&address), &length);
    } while (size < 0 && errno == EINTR);
    if (from) {
        from->address = ntohl(address.sin_addr.s_addr);
        from->port = ntohs(address.sin_port);
    }
    if (size < 0 || size > capacity) return -1;
    // A socket shut down under a blocked receive returns 0 with no sender; report it as the
    // closed socket it is.
    if (size == 0 && address.sin_family != AF_INET) return -1;
    return static_cast<int>(size);
}

int receiveFromTimeout(SocketHandle socket, void* buffer, int capacity, Endpoint* from,
                       int timeoutMs) {
    pollfd waiter{static_cast<int>(socket), POLLIN, 0};
    int ready;
    do {
        ready = poll(&waiter, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    return receiveFrom(socket, buffer, capacity, from);
}

void closeSocket(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
    shutdown(static_cast<int>(socket), SHUT_RDWR);
    ::close(static_cast<int>(socket));
}

// Closing alone does not wake a thread blocked in recvfrom on Linux; shutting the socket down
// does, and keeps the descriptor number from being reused while that thread may still hold it.
void interruptSocket(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
    shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void releaseSocket(SocketHandle socket) {
    if (socket != INVALID_SOCKET_HANDLE) ::close(static_cast<int>(socket));
}

}  // namespace net
