/*
 * Buffers bytes from the settings line and hands out checked frames in place. append copies in
 * what fits, and next scans for the magic, checks the length and checksum, then returns a frame or
 * says why none came. A returned frame stays at the buffer's front until the next append or next
 * call drops it.
 */
#include "protocol/settings_stream.h"

#include <cstring>

namespace {

constexpr int MAGIC_SIZE = 4;

}  // namespace

int SettingsStream::append(const std::uint8_t* bytes, int length) {
    // Dropping the handed-out frame first frees its room before the copy.
    forgetTaken();
    int room = CAPACITY - size_;
    int count = length < room ? length : room;
    if (count <= 0) return 0;
    std::memcpy(buffer_ + size_, bytes, static_cast<std::size_t>(count));
    size_ += count;
    return count;
}

void SettingsStream::drop(int count, bool noise) {
    // Shifting the rest to the front keeps any candidate frame at offset 0 for next.
    std::memmove(buffer_, buffer_ + count, static_cast<std::size_t>(size_ - count));
    size_ -= count;
    if (noise) skipped_ += count;
}

void SettingsStream::forgetTaken() {
    if (taken_ > 0) drop(taken_, false);
    taken_ = 0;
}

int SettingsStream::wholeFrameAt(int at) const {
    const std::uint8_t* start = buffer_ + at;
    if (size_ - at < SettingsFrame::HEADER_SIZE || !SettingsFrame::startsWithMagic(start)) return 0;
    int payloadLength = SettingsFrame::declaredPayloadLength(start);
    if (payloadLength > SettingsFrame::PAYLOAD_MAX) return 0;
    int size = SettingsFrame::HEADER_SIZE + payloadLength;
    if (size > size_ - at) return 0;
    return SettingsFrame::check(start, size).result == SettingsFrame::ACCEPTED ? size : 0;
}

SettingsStream::Result SettingsStream::next(Frame& frame) {
    forgetTaken();
    for (;;) {
        int magic = 0;
        while (magic + MAGIC_SIZE <= size_ && !SettingsFrame::startsWithMagic(buffer_ + magic))
            ++magic;
        if (magic + MAGIC_SIZE > size_) {
            // Keep a tail that may be the start of a magic split across reads.
            int keep = size_ < MAGIC_SIZE - 1 ? size_ : MAGIC_SIZE - 1;
            drop(size_ - keep, true);
            return NEED_MORE;
        }
        drop(magic, true);
        if (size_ < SettingsFrame::HEADER_SIZE) return NEED_MORE;
        int payloadLength = SettingsFrame::declaredPayloadLength(buffer_);
        if (payloadLength > SettingsFrame::PAYLOAD_MAX) {
            // Dropping just one byte lets the scan find a magic that starts inside this false
            // header.
            drop(1, true);
            continue;
        }
        int size = SettingsFrame::HEADER_SIZE + payloadLength;
        if (size_ < size) {
            // A frame cut off by its sender would otherwise hold back every frame after it
            // until enough bytes arrived to fill its announced length.
            for (int at = 1; at + SettingsFrame::HEADER_SIZE <= size_; ++at) {
                if (wholeFrameAt(at) > 0) {
                    // The cut-off bytes are not counted as noise, and the next call returns the
                    // whole frame now at offset 0.
                    drop(at, false);
                    return CUT_SHORT;
                }
            }
            return NEED_MORE;
        }
        SettingsFrame::Checked checked = SettingsFrame::check(buffer_, size);
        if (checked.result != SettingsFrame::ACCEPTED) {
            drop(1, true);
            return CORRUPT;
        }
        frame = Frame{buffer_, size, checked.type};
        taken_ = size;
        return FRAME;
    }
}

int SettingsStream::takeSkipped() {
    // Reading and resetting the count together means no noise is reported twice.
    int skipped = skipped_;
    skipped_ = 0;
    return skipped;
}
