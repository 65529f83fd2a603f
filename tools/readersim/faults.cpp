/*
 * malform copies a valid frame into out and breaks exactly one property of it, chosen by kind.
 * FaultInjector decides per report whether to do this and picks the kind, all from its own prng.
 * The caller sends either the original frame or out, depending on maybeMalform's result.
 */
#include "tools/readersim/faults.h"

#include <cstring>

#include "protocol/reader_codec.h"

namespace {

constexpr int OVERSIZE_MIN = 1025;
constexpr int OVERSIZE_MAX = 1400;

}  // namespace

const char* faultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::BAD_MAGIC:
            return "bad magic";
        case FaultKind::BAD_LENGTH:
            return "wrong length";
        case FaultKind::BAD_CHECKSUM:
            return "bad checksum";
        case FaultKind::SHORT:
            return "short";
        case FaultKind::OVERSIZE:
            return "oversize";
    }
    return "?";
}

int malform(FaultKind kind, const std::uint8_t* frame, int size, std::uint8_t* out, Prng& prng) {
    std::memcpy(out, frame, static_cast<std::size_t>(size));
    switch (kind) {
        case FaultKind::BAD_MAGIC:
            // A nonzero XOR (1..255) always changes the chosen magic byte.
            out[prng.range(0, FRAME_MAGIC_SIZE - 1)] ^=
                static_cast<std::uint8_t>(prng.range(1, 255));
            return size;
        case FaultKind::BAD_LENGTH: {
            // Off by one either way, with a checksum that is right for the bytes sent, so
            // only the length check can catch it.
            int length = ReaderCodec::declaredPayloadLength(out) + (prng.chance(50) ? 1 : -1);
            // The length is written big-endian. The checksum is rewritten after it, so the
            // checksum itself passes.
            out[FRAME_LENGTH_OFFSET] = static_cast<std::uint8_t>(length >> 8);
            out[FRAME_LENGTH_OFFSET + 1] = static_cast<std::uint8_t>(length);
            ReaderCodec::writeChecksum(out, size);
            return size;
        }
        case FaultKind::BAD_CHECKSUM:
            // One of the two checksum bytes is changed by a nonzero XOR.
            out[FRAME_CHECKSUM_OFFSET + prng.range(0, 1)] ^=
                static_cast<std::uint8_t>(prng.range(1, 255));
            return size;
        case FaultKind::SHORT:
            // Only 1 to FRAME_HEADER_SIZE bytes of the copy are sent.
            return static_cast<int>(prng.range(1, FRAME_HEADER_SIZE));
        case FaultKind::OVERSIZE: {
            // A well-formed frame in every other respect, just too big for the receiver.
            int bigSize = static_cast<int>(prng.range(OVERSIZE_MIN, OVERSIZE_MAX));
            // Random bytes pad the frame out to bigSize, then encodeFrame rewrites the header and
            // checksum over it.
            for (int k = size; k < bigSize; ++k) out[k] = static_cast<std::uint8_t>(prng.next());
            return ReaderCodec::encodeFrame(out[FRAME_FLAGS_OFFSET], TagReport,
                                            out + FRAME_HEADER_SIZE, bigSize - FRAME_HEADER_SIZE,
                                            out, MALFORMED_CAPACITY);
        }
    }
    return size;
}

int FaultInjector::maybeMalform(const std::uint8_t* frame, int size, std::uint8_t* out,
                                FaultKind* kind) {
    // A percent of zero or less never malforms and never draws from the prng.
    if (percent_ <= 0 || !prng_.chance(percent_)) return 0;
    FaultKind picked = static_cast<FaultKind>(prng_.range(0, FAULT_KIND_COUNT - 1));
    if (kind) *kind = picked;
    return malform(picked, frame, size, out, prng_);
}
