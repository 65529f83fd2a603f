/*
 * Collects serial bytes in one buffer and cuts frames out of it. next searches for the four-byte
 * magic, drops whatever comes before it as noise, checks the declared length and checksum, and
 * then either hands out a whole frame or asks for more bytes. skipped_ counts the noise bytes
 * between calls to takeSkipped.
 */
#include "tools/readersim/settings_stream.h"

#include <algorithm>

#include "settings/settings_frame.h"

namespace {

const std::uint8_t MAGIC[4] = {'Q', 'K', 'N', 'R'};

}  // namespace

void SettingsStream::append(const std::uint8_t* bytes, int length) {
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

void SettingsStream::drop(std::size_t count, bool noise) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    if (noise) skipped_ += static_cast<int>(count);
}

SettingsStream::Result SettingsStream::next(std::vector<std::uint8_t>& frame) {
    for (;;) {
        auto magic = std::search(buffer_.begin(), buffer_.end(), MAGIC, MAGIC + 4);
        if (magic == buffer_.end()) {
            // Keep a tail that may be the start of a magic split across reads.
            std::size_t keep = std::min<std::size_t>(buffer_.size(), 3);
            drop(buffer_.size() - keep, true);
            return NEED_MORE;
        }
        drop(static_cast<std::size_t>(magic - buffer_.begin()), true);
        if (buffer_.size() < static_cast<std::size_t>(SettingsFrame::HEADER_SIZE)) return NEED_MORE;
        int payloadLength = SettingsFrame::declaredPayloadLength(buffer_.data());
        // An over-long length means this magic was noise; dropping its first byte lets the next
        // search find a later magic.
        if (payloadLength > SETTINGS_PAYLOAD_MAX) {
            drop(1, true);
            continue;
        }
        std::size_t size = static_cast<std::size_t>(SettingsFrame::HEADER_SIZE + payloadLength);
        if (buffer_.size() < size) return NEED_MORE;
        if (SettingsFrame::check(buffer_.data(), static_cast<int>(size)).result !=
            SettingsFrame::ACCEPTED) {
            // Only the first byte goes, so a real frame that starts inside the rejected one can
            // still be found.
            drop(1, true);
            return CORRUPT;
        }
        frame.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
        // The bytes of a whole frame are not counted as noise.
        drop(size, false);
        return FRAME;
    }
}

int SettingsStream::takeSkipped() {
    int skipped = skipped_;
    skipped_ = 0;
    return skipped;
}
