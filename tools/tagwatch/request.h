// tagwatch alert and tagwatch sms: one request, then the reader's answer.
#pragma once
#include <atomic>
#include <string>

#include "protocol/reader_codec.h"
#include "tools/tagwatch/tagwatch_options.h"

// The monitor's message field holds 110 bytes with its terminator; tagwatch sends what the
// monitor can.
constexpr int SMS_TEXT_BYTES = SMS_TEXT_MAX - 1;

// The sms text as the reader takes it: in GBK, from the system's own text, and cut between two
// characters to at most SMS_TEXT_BYTES. False when it cannot be sent: not valid in the system's
// encoding, or holding a character that GBK cannot carry. `gbkBytes` is its length in GBK
// before the cut.
bool smsTextToSend(const std::string& text, std::string* gbk, int* gbkBytes);

// `gbkText` is the sms text already in GBK; returns the exit code.
int runRequest(const WatchOptions& options, const std::string& gbkText,
               const std::atomic<bool>& stop);
