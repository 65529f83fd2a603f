// What the simulated reader answers to each request of the monitor, and how the request
// reads in the log. Pure: the UDP engine does the sending.
#pragma once
#include <cstdint>
#include <string>

#include "protocol/reader_codec.h"

struct ReplyPolicy {
    int refuseLoginCode = 0;  // non-zero: refuse every login with it
    bool checkLogin = false;  // refuse (LOGIN_BAD_CREDENTIALS) unless user/password match
    std::string user = DEFAULT_USER;
    std::string password = DEFAULT_PASSWORD;
    bool rejectAlerts = false;
    bool rejectSms = false;
};

// The result codes the simulated reader answers with. The monitor reads none but a login's
// (LOGIN_ACCEPTED); a rejection's type already says no.
constexpr std::uint16_t LOGIN_BAD_CREDENTIALS = 2;
constexpr std::uint16_t REQUEST_ACKNOWLEDGED = 0;
constexpr std::uint16_t REQUEST_REJECTED = 1;

// Every reply the simulator sends carries a two-byte result code (ReaderCodec::encodeReply).
// The monitor drops any datagram of ten bytes or less, so an acknowledgement with an empty
// payload would not even count as a sign of life.
struct RequestAnswer {
    bool reply = false;
    std::uint8_t replyType = 0;
    std::uint16_t resultCode = 0;
    std::string description;  // the request and the answer, for the log
};

// `frame` has passed ReaderCodec::validate, which, unlike the monitor, takes the ten-byte
// heartbeat as a frame.
RequestAnswer answerRequest(const ReaderCodec::Received& frame, const ReplyPolicy& policy);
