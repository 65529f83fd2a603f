#include "tools/readersim/settings_port.h"

#include <chrono>

namespace {

constexpr int READ_SLICE_MS = 100;
// A frame's bytes follow each other within microseconds at 115200 baud; a partial frame
// that has waited this long will not be completed.
constexpr std::int64_t STALE_AFTER_MS = 1000;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SettingsPort::SettingsPort(const SimOptions& options, Log& log)
    : options_(options), log_(log), device_(options.settings, options.version) {}

bool SettingsPort::open(std::string& error) {
    bool opened =
        options_.serialPty ? port_.openPseudoTerminal() : port_.open(options_.serialPath.c_str());
    if (!opened) error = port_.errorText();
    return opened;
}

std::string SettingsPort::toolPath() const {
    return options_.serialPty ? port_.peerPath() : options_.serialPath;
}

void SettingsPort::run(const std::atomic<bool>& stop) {
    std::uint8_t buffer[512];
    std::int64_t lastByteMs = nowMs();
    while (!stop.load()) {
        int got = port_.read(buffer, sizeof buffer, READ_SLICE_MS);
        if (got < 0) {
            log_.line("serial: %s failed, settings port closed", toolPath().c_str());
            return;
        }
        if (got > 0) {
            lastByteMs = nowMs();
            stream_.append(buffer, got);
            answerFrames();
        } else if (stream_.pending() > 0 && nowMs() - lastByteMs > STALE_AFTER_MS) {
            log_.line("serial: %zu bytes of an unfinished frame discarded", stream_.pending());
            stream_.clear();
        }
    }
}

void SettingsPort::answerFrames() {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> reply;
    std::string description;
    for (;;) {
        SettingsStream::Result result = stream_.next(frame);
        if (result == SettingsStream::NEED_MORE) break;
        if (result == SettingsStream::CORRUPT) {
            log_.line("serial: frame with a bad checksum dropped");
            continue;
        }
        device_.respond(frame, reply, description);
        if (!reply.empty() && !port_.write(reply.data(), static_cast<int>(reply.size())))
            description += " (reply not written)";
        log_.line("serial: %s", description.c_str());
    }
    int skipped = stream_.takeSkipped();
    if (skipped > 0) log_.line("serial: %d bytes outside frames skipped", skipped);
}
