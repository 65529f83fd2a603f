#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/readersim/serial_port.h"

namespace {

// 115200 8N1, no flow control, no echo, no line editing or translation: the settings
// frames are binary.
bool makeRaw(int fd) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

std::string reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool SerialPort::openPseudoTerminal(std::string& error) {
    close();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = reason("cannot create a pseudo-terminal");
        return false;
    }
    char path[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0) {
        error = reason("cannot prepare the pseudo-terminal");
        ::close(master);
        return false;
    }
    // Holding the other end open keeps the line up while no tool has the port: otherwise
    // the master reads EIO between one tool closing it and the next opening it.
    int peer = ::open(path, O_RDWR | O_NOCTTY);
    if (peer < 0 || !makeRaw(master)) {
        error = reason("cannot configure the pseudo-terminal");
        if (peer >= 0) ::close(peer);
        ::close(master);
        return false;
    }
    handle_ = master;
    peerHandle_ = peer;
    peerPath_ = path;
    return true;
}

bool SerialPort::open(const std::string& path, std::string& error) {
    close();
    // Non-blocking so that a line without carrier cannot hold up the open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = reason(("cannot open " + path).c_str());
        return false;
    }
    if (!makeRaw(fd)) {
        error = reason((path + " is not a usable serial line").c_str());
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Like a settings tool's purge on open: nothing left over from an earlier user.
    tcflush(fd, TCIOFLUSH);
    handle_ = fd;
    return true;
}

void SerialPort::close() {
    if (handle_ != INVALID) ::close(static_cast<int>(handle_));
    if (peerHandle_ != INVALID) ::close(static_cast<int>(peerHandle_));
    handle_ = peerHandle_ = INVALID;
    peerPath_.clear();
}

int SerialPort::read(std::uint8_t* buffer, int capacity, int timeoutMs) {
    if (handle_ == INVALID) return -1;
    pollfd waiter{static_cast<int>(handle_), POLLIN, 0};
    int ready = poll(&waiter, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    if (!(waiter.revents & POLLIN)) {
        // A hang-up with nothing to read: wait out the slice rather than spin.
        poll(nullptr, 0, timeoutMs);
        return 0;
    }
    ssize_t got = ::read(static_cast<int>(handle_), buffer, static_cast<size_t>(capacity));
    if (got < 0 && errno == EIO) {
        // Nobody holds the other end: the line is down, not broken.
        poll(nullptr, 0, timeoutMs);
        return 0;
    }
    if (got < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
    return static_cast<int>(got);
}

bool SerialPort::write(const std::uint8_t* bytes, int length) {
    int done = 0;
    while (done < length) {
        ssize_t put =
            ::write(static_cast<int>(handle_), bytes + done, static_cast<size_t>(length - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<int>(put);
    }
    return true;
}
