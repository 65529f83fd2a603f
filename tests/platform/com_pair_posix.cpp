/*
 * Builds a local serial line for the tests out of a pseudo-terminal, and reads a line's settings
 * back through termios. makeLocal opens the far end as a pseudo-terminal, links its other side as
 * com<nearNumber> in a fresh temporary folder, and puts that folder in TAGMON_COM_DIR.
 * spoilNearLine finds the near port through that variable, so it only works between makeLocal and
 * releaseLocal. releaseLocal removes the link, the folder and the variable. settingsOf turns
 * termios flags into LineSettings, so a test can check an end field by field.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "tests/platform/com_pair.h"

namespace com_pair {
namespace {

// Only the five speeds the tests use have numbers. Any other speed constant gives -1, so it can
// never pass for 9600 or 115200.
long baudOf(speed_t speed) {
    switch (speed) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return -1;
    }
}

LineSettings settingsOf(int fd) {
    LineSettings line;
    termios t;
    // On a descriptor whose attributes cannot be read, the settings come back as constructed.
    if (tcgetattr(fd, &t) != 0) return line;
    // When input and output speeds differ, the line has no single baud rate, and -1 says so.
    line.baud = cfgetispeed(&t) == cfgetospeed(&t) ? baudOf(cfgetospeed(&t)) : -1;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            // CSIZE masks exactly CS5 through CS8, so the only case left here is CS8.
            line.dataBits = 8;
    }
    // PARODD counts only under PARENB. PARENB|PARODD gives 'O', PARENB alone gives 'E', and
    // without PARENB the answer is 'N' whatever PARODD says.
    line.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    line.stopBits = t.c_cflag & CSTOPB ? 2 : 1;
    line.hardwareFlow = t.c_cflag & CRTSCTS;
    line.softwareFlow = t.c_iflag & (IXON | IXOFF);
    // Every processing flag that spoilNearLine turns on (ICANON, ECHO, ISIG, ICRNL, INPCK, OPOST)
    // is tested here, so a spoiled line reads as not raw. IXON is left to softwareFlow.
    line.raw = !(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) &&
               !(t.c_iflag & (BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK)) &&
               !(t.c_oflag & OPOST);
    line.readsAtOnce = fcntl(fd, F_GETFL) & O_NONBLOCK;
    return line;
}

}  // namespace

LineSettings lineSettings(const serial::Port& port) {
    return settingsOf(static_cast<int>(port.nativeHandle()));
}

// The port's own half sets all of these, flow control and line discipline included.
LineSettings ComPair::spoilNearLine() {
    LineSettings line;
    // The near COM port is a link in TAGMON_COM_DIR (see makeLocal).
    const char* folder = std::getenv("TAGMON_COM_DIR");
    std::string device = std::string(folder ? folder : "") + "/com" + std::to_string(nearNumber);
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return line;
    termios t;
    if (tcgetattr(fd, &t) == 0) {
        // CSIZE is a multi-bit field, so it is cleared before CS7 goes in. OR-ing alone would
        // leave CS8's bits set.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
        t.c_cflag |= CS7 | PARENB | CSTOPB | CRTSCTS;
        t.c_iflag |= IXON | IXOFF | ICRNL | INPCK;
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_oflag |= OPOST;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        // The result goes unchecked: reading the device back below shows what the pseudo-terminal
        // actually kept.
        tcsetattr(fd, TCSANOW, &t);
    }
    line = settingsOf(fd);
    close(fd);
    return line;
}

// This half reports one holder per port, so the tests that need a second open to fail are not
// skipped.
bool opensAreExclusive() {
    return true;
}

// The far end is the pseudo-terminal's controlling side; the near COM port is a link to the
// other side in a folder of its own, which the POSIX serial half finds through TAGMON_COM_DIR.
bool ComPair::makeLocal(std::string& reason) {
    if (!farEnd.openPseudoTerminal()) {
        reason = farEnd.errorText();
        return false;
    }
    // mkdtemp rewrites the six X's in place, so the buffer must be a writable array, and
    // afterwards it holds the real folder name.
    char folder[] = "/tmp/com-links-XXXXXX";
    if (!mkdtemp(folder)) {
        reason = "no folder for COM links";
        return false;
    }
    linkFolder_ = folder;
    std::string link = linkFolder_ + "/com" + std::to_string(nearNumber);
    // Opening com<n> through this link reaches the pseudo-terminal's other side without knowing
    // its device name.
    if (symlink(farEnd.peerPath(), link.c_str()) != 0) {
        reason = "cannot link " + link;
        return false;
    }
    setenv("TAGMON_COM_DIR", folder, 1);
    return true;
}

void ComPair::releaseLocal() {
    // An empty linkFolder_ means there is nothing to remove. Clearing it at the end makes a second
    // call do nothing.
    if (linkFolder_.empty()) return;
    // The link goes first, because rmdir removes only an empty folder.
    unlink((linkFolder_ + "/com" + std::to_string(nearNumber)).c_str());
    rmdir(linkFolder_.c_str());
    unsetenv("TAGMON_COM_DIR");
    linkFolder_.clear();
}

}  // namespace com_pair
