#include "tools/readersim/reader_requests.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/readersim/log.h"
#include "tools/readersim/text_decode.h"

namespace {

constexpr int CREDENTIAL_FIELD = 16;
constexpr int ALERT_PAYLOAD = 7;
constexpr int SMS_HEADER = 14;  // station .. text length
constexpr int SMS_TEXT_FIELD = 110;
constexpr int YEAR_BASE = 2020;

std::uint32_t readId(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

// A NUL-padded field, bounded to the bytes received.
std::string paddedField(const std::uint8_t* payload, int payloadLength, int offset) {
    std::string text;
    for (int k = offset; k < offset + CREDENTIAL_FIELD && k < payloadLength && payload[k]; ++k)
        text += static_cast<char>(payload[k]);
    return text;
}

std::string format(const char* pattern, ...) READERSIM_PRINTF(1, 2);
std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

RequestAnswer answerLogin(const Frame::Received& frame, const ReplyPolicy& policy) {
    RequestAnswer answer;
    std::string user = paddedField(frame.payload, frame.payloadLength, 0);
    std::string password = paddedField(frame.payload, frame.payloadLength, CREDENTIAL_FIELD);
    answer.reply = true;
    answer.replyType = LoginReply;
    if (policy.refuseLoginCode != 0)
        answer.resultCode = static_cast<std::uint16_t>(policy.refuseLoginCode);
    else if (policy.checkLogin && (user != policy.user || password != policy.password))
        answer.resultCode = LOGIN_BAD_CREDENTIALS;
    answer.description = format("login user \"%s\" password \"%s\": %s (%u)",
                                escapeControls(user).c_str(), escapeControls(password).c_str(),
                                answer.resultCode == 0 ? "accepted" : "refused", answer.resultCode);
    return answer;
}

RequestAnswer answerAlert(const Frame::Received& frame, const ReplyPolicy& policy) {
    RequestAnswer answer;
    const std::uint8_t* p = frame.payload;
    if (frame.payloadLength < ALERT_PAYLOAD) {
        answer.description = format("alert with %d payload bytes: ignored", frame.payloadLength);
        return answer;
    }
    const char* action = p[6] == 1 ? "on" : p[6] == 255 ? "off" : "action ?";
    answer.reply = true;
    answer.replyType = policy.rejectAlerts ? TagAlertReject : TagAlertAck;
    answer.resultCode = policy.rejectAlerts ? 1 : 0;
    answer.description = format("alert station %u tag %u %s%s: %s", p[0], readId(p + 1), action,
                                p[6] == 1 || p[6] == 255 ? "" : format(" %u", p[6]).c_str(),
                                policy.rejectAlerts ? "rejected" : "acknowledged");
    return answer;
}

RequestAnswer answerSms(const Frame::Received& frame, const ReplyPolicy& policy) {
    RequestAnswer answer;
    const std::uint8_t* p = frame.payload;
    if (frame.payloadLength < SMS_HEADER) {
        answer.description = format("sms with %d payload bytes: ignored", frame.payloadLength);
        return answer;
    }
    int textLength = p[13];
    if (textLength > SMS_TEXT_FIELD) textLength = SMS_TEXT_FIELD;
    if (textLength > frame.payloadLength - SMS_HEADER)
        textLength = frame.payloadLength - SMS_HEADER;
    answer.reply = true;
    answer.replyType = policy.rejectSms ? SmsReject : SmsAck;
    answer.resultCode = policy.rejectSms ? 1 : 0;
    answer.description =
        format("sms station %u tag %u number %u time %04d-%02u-%02u %02u:%02u:%02u text \"%s\": %s",
               p[0], readId(p + 1), static_cast<unsigned>(p[5] << 8 | p[6]), YEAR_BASE + p[7], p[8],
               p[9], p[10], p[11], p[12], displayText(p + SMS_HEADER, textLength).c_str(),
               policy.rejectSms ? "rejected" : "acknowledged");
    return answer;
}

}  // namespace

Frame::Received checkRequest(const std::uint8_t* datagram, int size) {
    if (size != FRAME_HEADER_SIZE) return Frame::check(datagram, size);
    // Ten bytes: the magic, any flags and type, the checksum of an empty length field
    // (0xB001, high byte first) and that empty length.
    static const std::uint8_t MAGIC[4] = {'Q', 'K', 'R', 'F'};
    Frame::Received frame{Frame::ACCEPTED, datagram[5], datagram + FRAME_HEADER_SIZE, 0};
    if (std::memcmp(datagram, MAGIC, sizeof MAGIC) != 0)
        frame.result = Frame::BAD_MAGIC;
    else if (datagram[8] != 0 || datagram[9] != 0)
        frame.result = Frame::BAD_LENGTH;
    else if (datagram[6] != 0xB0 || datagram[7] != 0x01)
        frame.result = Frame::BAD_CHECKSUM;
    return frame;
}

RequestAnswer answerRequest(const Frame::Received& frame, const ReplyPolicy& policy) {
    switch (frame.type) {
        case LoginRequest:
            return answerLogin(frame, policy);
        case Heartbeat: {
            RequestAnswer answer;
            answer.reply = true;
            answer.replyType = HeartbeatAck;
            answer.description = "heartbeat: acknowledged";
            return answer;
        }
        case TagAlertRequest:
            return answerAlert(frame, policy);
        case SmsRequest:
            return answerSms(frame, policy);
        default: {
            RequestAnswer answer;
            answer.description = format("frame type %u with %d payload bytes: ignored", frame.type,
                                        frame.payloadLength);
            return answer;
        }
    }
}

int buildReply(std::uint8_t type, std::uint16_t resultCode, std::uint8_t* out) {
    bool command =
        type == TagAlertAck || type == TagAlertReject || type == SmsAck || type == SmsReject;
    Frame::writeHeader(out, command ? FLAGS_COMMAND : FLAGS_LINK, type, REPLY_PAYLOAD_SIZE);
    out[FRAME_HEADER_SIZE] = static_cast<std::uint8_t>(resultCode >> 8);
    out[FRAME_HEADER_SIZE + 1] = static_cast<std::uint8_t>(resultCode);
    Frame::writeChecksum(out);
    return REPLY_FRAME_SIZE;
}
