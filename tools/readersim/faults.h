// Malformed datagrams for fault tests: each kind breaks exactly one of the checks a receiver
// makes, in the order it makes them.
#pragma once
#include <cstdint>

#include "tools/readersim/prng.h"

enum class FaultKind { BAD_MAGIC, BAD_LENGTH, BAD_CHECKSUM, SHORT, OVERSIZE };
constexpr int FAULT_KIND_COUNT = 5;
// Room for the largest malformed datagram (an oversize one stays below 1500 bytes).
constexpr int MALFORMED_CAPACITY = 1500;

const char* faultName(FaultKind kind);

// The fault choices draw from their own stream, so turning faults on leaves the tags alone.
constexpr std::uint64_t faultSeed(std::uint64_t seed) {
    return seed ^ 0x5DEECE66Dull;
}

// Writes a malformed variant of the valid `frame` of `size` bytes into `out`
// (MALFORMED_CAPACITY bytes) and returns its size.
int malform(FaultKind kind, const std::uint8_t* frame, int size, std::uint8_t* out, Prng& prng);

// Decides, report by report, whether to send a malformed datagram instead, and which.
class FaultInjector {
  public:
    FaultInjector(int percent, std::uint64_t seed) : percent_(percent), prng_(seed) {}

    // Returns the size of the malformed datagram written to `out`, or 0 to send the frame
    // as it is.
    int maybeMalform(const std::uint8_t* frame, int size, std::uint8_t* out, FaultKind* kind);

  private:
    int percent_;
    Prng prng_;
};
