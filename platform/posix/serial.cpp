// POSIX half. handle_ is the line's descriptor (a tty, or a pseudo-terminal's controlling end),
// kept non-blocking: every wait is a poll. aux_ is the pipe that interrupt() writes to (read
// end, write end); peer_ is a pseudo-terminal's other end, held open.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace serial {
namespace {

// How long a read naps on a line without carrier (a pseudo-terminal nobody holds) when it was
// asked to wait for ever: the caller gets 0 and may look at its own state again.
constexpr int HANGUP_NAP_MS = 10;

// COM ports here are links in a folder, as Wine keeps them in dosdevices: COMn is the entry
// "comn" of the folder named by TAGMON_COM_DIR (tests point it at links to pseudo-terminals),
// or the machine's n-th serial port /dev/ttyS(n-1) when the variable is not set.
void comPath(int number, char* out, std::size_t size) {
    const char* folder = std::getenv("TAGMON_COM_DIR");
    if (folder && *folder)
        std::snprintf(out, size, "%s/com%d", folder, number);
    else
        std::snprintf(out, size, "/dev/ttyS%d", number - 1);
}

// "\\\\.\\COM3" and "COM3" name a COM port; anything else is a path already.
const char* resolve(const char* path, char* buffer, std::size_t size) {
    const char* name = std::strncmp(path, "\\\\.\\", 4) == 0 ? path + 4 : path;
    if (strncasecmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return path;
    char* end = nullptr;
    long number = std::strtol(name + 3, &end, 10);
    if (*end != '\0' || number > 255) return path;
    comPath(static_cast<int>(number), buffer, size);
    return buffer;
}

// 115200 8N1, no flow control, no echo, no line editing or translation: the frames are binary.
bool makeRaw(int fd) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    // cfmakeraw leaves XON/XOFF on input as an earlier user of the line set it: the line would
    // then send XOFF bytes of its own when its queue fills.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// The exclusive open of the Windows half, among the programs that lock (ours do): a second
// open of a line that is in use fails.
int openExclusive(const char* device) {
    int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

std::int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int pollRetrying(pollfd* waiters, int count, int timeoutMs) {
    std::int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int ready = poll(waiters, static_cast<nfds_t>(count), timeoutMs);
        if (ready >= 0 || errno != EINTR) return ready;
        if (timeoutMs >= 0)
            timeoutMs = static_cast<int>(deadline - nowMs() > 0 ? deadline - nowMs() : 0);
    }
}

void closeIfOpen(std::intptr_t& fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
    fd = -1;
}

}  // namespace

std::uint32_t enumeratePorts() {
    std::uint32_t mask = 0;
    for (int number = 1; number <= MAX_COM_PORTS; ++number) {
        char device[256];
        comPath(number, device, sizeof device);
        int fd = openExclusive(device);
        if (fd < 0) continue;
        if (isatty(fd)) mask |= 1u << (number - 1);
        ::close(fd);
    }
    return mask;
}

bool Port::fail(const char* format, const char* path) {
    int error = errno;
    char what[128];
    std::snprintf(what, sizeof what, format, path);
    std::snprintf(errorText_, sizeof errorText_, "%s: %s", what, std::strerror(error));
    return false;
}

bool Port::open(const char* path) {
    close();
    if (!path) {
        errno = EINVAL;
        return fail("%s", "no path");
    }
    char buffer[256];
    int fd = openExclusive(resolve(path, buffer, sizeof buffer));
    if (fd < 0) return fail("cannot open %s", path);
    if (!makeRaw(fd)) {
        fail("%s is not a usable serial line", path);
        ::close(fd);
        return false;
    }
    // Nothing left over from an earlier user of the line.
    tcflush(fd, TCIOFLUSH);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail("cannot wait on %s", path);
        ::close(fd);
        return false;
    }
    handle_ = fd;
    aux_[0] = wake[0];
    aux_[1] = wake[1];
    lastReadFull_ = false;
    return true;
}

bool Port::openPseudoTerminal() {
    close();
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return fail("%s", "cannot create a pseudo-terminal");
    char path[sizeof peerPath_];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0) {
        fail("%s", "cannot prepare the pseudo-terminal");
        ::close(master);
        return false;
    }
    // Holding the other end open keeps the line up while no program has the port: otherwise
    // this end reads EIO between one program closing it and the next opening it.
    int peer = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    int wake[2] = {-1, -1};
    if (peer < 0 || !makeRaw(peer) || !makeRaw(master) ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
        pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail("%s", "cannot configure the pseudo-terminal");
        if (peer >= 0) ::close(peer);
        ::close(master);
        return false;
    }
    handle_ = master;
    peer_ = peer;
    aux_[0] = wake[0];
    aux_[1] = wake[1];
    std::snprintf(peerPath_, sizeof peerPath_, "%s", path);
    return true;
}

void Port::close() {
    if (handle_ != NONE) tcflush(static_cast<int>(handle_), TCIOFLUSH);
    closeIfOpen(handle_);
    closeIfOpen(aux_[0]);
    closeIfOpen(aux_[1]);
    closeIfOpen(peer_);
    peerPath_[0] = '\0';
    lastReadFull_ = false;
}

int Port::read(std::uint8_t* buffer, int capacity, int timeoutMs) {
    if (handle_ == NONE) return -1;
    int fd = static_cast<int>(handle_);
    pollfd waiters[2] = {{fd, POLLIN, 0}, {static_cast<int>(aux_[0]), POLLIN, 0}};
    int ready = pollRetrying(waiters, 2, timeoutMs);
    if (ready < 0) return -1;
    if (ready == 0 || waiters[1].revents != 0) return 0;
    ssize_t got = 0;
    if (waiters[0].revents & POLLIN) {
        got = ::read(fd, buffer, static_cast<std::size_t>(capacity));
        if (got > 0) return static_cast<int>(got);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        if (got < 0 && errno != EIO) return -1;
    } else if (waiters[0].revents & POLLNVAL) {
        return -1;
    }
    // A hang-up with nothing to read (nobody holds the other end of a pseudo-terminal): the
    // line is down, not broken. Nap rather than spin, still waking for interrupt().
    pollfd wake{static_cast<int>(aux_[0]), POLLIN, 0};
    pollRetrying(&wake, 1, timeoutMs < 0 ? HANGUP_NAP_MS : timeoutMs);
    return 0;
}

bool Port::write(const std::uint8_t* bytes, int length) {
    if (handle_ == NONE) return false;
    int fd = static_cast<int>(handle_);
    std::int64_t deadline = nowMs() + WRITE_WAIT_MS;
    int done = 0;
    while (done < length) {
        ssize_t put = ::write(fd, bytes + done, static_cast<std::size_t>(length - done));
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return false;
        std::int64_t left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd writable{fd, POLLOUT, 0};
        pollRetrying(&writable, 1, static_cast<int>(left));
    }
    return true;
}

// The pipe stays readable until close, so a read that starts its wait after this returns at
// once as well.
void Port::interrupt() {
    if (aux_[1] == NONE) return;
    char signal = 1;
    ssize_t ignored = ::write(static_cast<int>(aux_[1]), &signal, 1);
    (void)ignored;
}

}  // namespace serial
