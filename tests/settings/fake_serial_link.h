// A SerialLink with no port behind it: the tests choose which ports exist and whether an open
// succeeds, play the reader by putting bytes in the receive buffer, and read what was written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fakeLink {

using Bytes = std::vector<std::uint8_t>;

// Back to a closed link whose enumeration reports `portMask`.
void reset(std::uint32_t portMask);
void failOpens(bool fail);

// As if the reader thread had appended these bytes (beyond 512 they are dropped).
void receive(const Bytes& bytes);

// Every writePort while a port was open, one entry per call.
const std::vector<Bytes>& writes();
void forgetWrites();
// The path of the last successful open.
const std::string& openedPath();
int openAttempts();
bool readerThreadStarted();

}  // namespace fakeLink
