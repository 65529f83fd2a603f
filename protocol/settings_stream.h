// Cuts the bytes arriving on the serial settings line into frames, for both ends of the line.
// A read or a poll may hold part of a frame, several frames, or noise, so bytes are kept until
// their frame is whole, a frame ends where its length field says, and the stream
// resynchronises on the magic. Fixed storage: one longest frame (SettingsFrame::FRAME_MAX).
#pragma once
#include <cstdint>

#include "protocol/settings_codec.h"

class SettingsStream {
  public:
    static constexpr int CAPACITY = SettingsFrame::FRAME_MAX;

    enum Result {
        NEED_MORE,  // no complete frame yet
        FRAME,      // `frame` holds one whole frame that passed SettingsFrame::check
        CORRUPT,    // a candidate frame failed its checksum; its first byte was dropped
        CUT_SHORT,  // an unfinished frame was dropped: a whole frame began inside it
    };

    struct Frame {
        const std::uint8_t* bytes;  // inside the stream: valid until the next append or next
        int size;
        std::uint8_t type;
    };

    // Takes as many of the bytes as there is room for and returns how many. Once next() has
    // returned NEED_MORE there is room for at least one, so feeding and taking in turn always
    // moves on.
    int append(const std::uint8_t* bytes, int length);
    // Takes the next frame; call again until NEED_MORE.
    Result next(Frame& frame);

    // Bytes dropped as noise since the last call.
    int takeSkipped();
    int pending() const { return size_ - taken_; }
    void clear() { size_ = taken_ = 0; }

  private:
    void drop(int count, bool noise);
    // A frame handed out by next() leaves the buffer only now, so its bytes stay valid.
    void forgetTaken();
    // The size of a checked, complete frame at `at`, or 0.
    int wholeFrameAt(int at) const;

    std::uint8_t buffer_[CAPACITY];
    int size_ = 0;
    int taken_ = 0;
    int skipped_ = 0;
};
