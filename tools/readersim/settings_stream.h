// Cuts the bytes arriving on the serial settings line into frames. A read may hold part of
// a frame, several frames, or noise, so bytes are accumulated and the stream resynchronises
// on the magic "QKNR" instead of taking one read for one frame.
#pragma once
#include <cstdint>
#include <vector>

// The settings tool's receive buffer is 512 bytes; a longer announced payload is taken for
// noise that happens to contain the magic.
constexpr int SETTINGS_PAYLOAD_MAX = 512 - 10;

class SettingsStream {
  public:
    enum Result {
        NEED_MORE,  // no complete frame yet
        FRAME,      // `frame` holds one whole frame that passed SettingsFrame::check
        CORRUPT,    // a candidate frame failed its checksum; its first byte was dropped
    };

    void append(const std::uint8_t* bytes, int length);
    // Takes the next frame; call again until NEED_MORE.
    Result next(std::vector<std::uint8_t>& frame);

    // Bytes dropped as noise since the last call.
    int takeSkipped();
    std::size_t pending() const { return buffer_.size(); }
    void clear() { buffer_.clear(); }

  private:
    void drop(std::size_t count, bool noise);

    std::vector<std::uint8_t> buffer_;
    int skipped_ = 0;
};
