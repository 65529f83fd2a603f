#include <stdlib.h>
#include <unistd.h>

#include "tests/platform/com_pair.h"

namespace com_pair {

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
    char folder[] = "/tmp/com-links-XXXXXX";
    if (!mkdtemp(folder)) {
        reason = "no folder for COM links";
        return false;
    }
    linkFolder_ = folder;
    std::string link = linkFolder_ + "/com" + std::to_string(nearNumber);
    if (symlink(farEnd.peerPath(), link.c_str()) != 0) {
        reason = "cannot link " + link;
        return false;
    }
    setenv("TAGMON_COM_DIR", folder, 1);
    return true;
}

void ComPair::releaseLocal() {
    if (linkFolder_.empty()) return;
    unlink((linkFolder_ + "/com" + std::to_string(nearNumber)).c_str());
    rmdir(linkFolder_.c_str());
    unsetenv("TAGMON_COM_DIR");
    linkFolder_.clear();
}

}  // namespace com_pair
