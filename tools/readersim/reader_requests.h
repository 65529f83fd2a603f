// What the simulated reader answers to each request of the monitor, and how the request
// reads in the log. Pure: the UDP engine does the sending.
#pragma once
#include <cstdint>
#include <string>

#include "protocol/frame.h"

struct ReplyPolicy {
    int refuseLoginCode = 0;  // non-zero: refuse every login with it
    bool checkLogin = false;  // refuse (LOGIN_BAD_CREDENTIALS) unless user/password match
    std::string user = "admin";
    std::string password = "472916";
    bool rejectAlerts = false;
    bool rejectSms = false;
};

constexpr std::uint16_t LOGIN_BAD_CREDENTIALS = 2;
// Every reply carries a two-byte result code. The monitor drops any datagram of ten bytes or
// less, so an acknowledgement with an empty payload would not even count as a sign of life.
constexpr int REPLY_PAYLOAD_SIZE = 2;
constexpr int REPLY_FRAME_SIZE = FRAME_HEADER_SIZE + REPLY_PAYLOAD_SIZE;

struct RequestAnswer {
    bool reply = false;
    std::uint8_t replyType = 0;
    std::uint16_t resultCode = 0;
    std::string description;  // the request and the answer, for the log
};

// The reader's check of a received datagram: the monitor's own checks, except that a frame
// with an empty payload (the heartbeat) is a frame here, not a short datagram.
Frame::Received checkRequest(const std::uint8_t* datagram, int size);

// `frame` has passed checkRequest.
RequestAnswer answerRequest(const Frame::Received& frame, const ReplyPolicy& policy);

// A reply frame with its result code; returns REPLY_FRAME_SIZE.
int buildReply(std::uint8_t type, std::uint16_t resultCode, std::uint8_t* out);
