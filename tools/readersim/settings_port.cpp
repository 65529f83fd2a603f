/*
 * Runs the settings port loop. run reads the line in 100 ms slices, feeds each chunk to the frame
 * stream, and lets answerFrames take frames until the stream needs more bytes. Each frame goes to
 * the SettingsDevice; writeReply sends its reply whole or in two pieces, and every outcome is
 * logged. The stop flag is checked once per slice, so a stop takes effect within about one slice.
 */
#include "tools/readersim/settings_port.h"

#include <chrono>
#include <thread>

namespace {

constexpr int READ_SLICE_MS = 100;
// A frame's bytes follow each other within microseconds at 115200 baud; a partial frame
// that has waited this long will not be completed.
constexpr std::int64_t STALE_AFTER_MS = 1000;

// The steady clock means a change to the wall clock cannot make a partial frame look stale.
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
        // A port failure ends run for good; after it is logged, nothing reads the port again.
        if (got < 0) {
            log_.line("serial: %s failed, settings port closed", toolPath().c_str());
            return;
        }
        if (got > 0) {
            lastByteMs = nowMs();
            for (int at = 0; at < got;) {
                // append returns how many bytes it took; frames are answered after each piece, and
                // the loop goes on until all the bytes that were read have been taken.
                at += stream_.append(buffer + at, got - at);
                answerFrames();
            }
        } else if (stream_.pending() > 0 && nowMs() - lastByteMs > STALE_AFTER_MS) {
            // This happens only when bytes are still held and the line has been quiet for over
            // 1000 ms; for example, 7 bytes of a header followed by silence are dropped after
            // about a second.
            log_.line("serial: %d bytes of an unfinished frame discarded", stream_.pending());
            stream_.clear();
        }
    }
}

bool SettingsPort::writeReply(const std::vector<std::uint8_t>& reply) {
    int size = static_cast<int>(reply.size());
    if (options_.serialSplitMs == 0) return port_.write(reply.data(), size);
    // A 30-byte reply goes out as 15 bytes, then the pause, then the other 15; with 31 bytes the
    // extra byte goes in the second piece.
    int first = size / 2;
    if (!port_.write(reply.data(), first)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.serialSplitMs));
    return port_.write(reply.data() + first, size - first);
}

void SettingsPort::answerFrames() {
    SettingsStream::Frame frame;
    std::vector<std::uint8_t> reply;
    std::string description;
    for (;;) {
        SettingsStream::Result result = stream_.next(frame);
        if (result == SettingsStream::NEED_MORE) break;
        // Bad-checksum and cut-short results are logged and skipped, and the loop goes on, since
        // more whole frames may already wait in the buffer.
        if (result == SettingsStream::CORRUPT) {
            log_.line("serial: frame with a bad checksum dropped");
            continue;
        }
        if (result == SettingsStream::CUT_SHORT) {
            log_.line("serial: unfinished frame dropped, a whole one followed");
            continue;
        }
        device_.respond(frame, reply, description);
        if (!reply.empty() && !writeReply(reply)) description += " (reply not written)";
        if (!reply.empty() && options_.serialSplitMs > 0)
            description += " in two pieces " + std::to_string(options_.serialSplitMs) + " ms apart";
        log_.line("serial: %s", description.c_str());
    }
    // Noise bytes are reported once per batch of frames, not once per frame.
    int skipped = stream_.takeSkipped();
    if (skipped > 0) log_.line("serial: %d bytes outside frames skipped", skipped);
}
