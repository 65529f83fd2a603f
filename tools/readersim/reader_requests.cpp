/*
 * Turns one request from the monitor, already checked by ReaderCodec::validate, into a
 * RequestAnswer: whether to reply, with which frame type and result code, and a log line that
 * describes both the request and the verdict. answerRequest switches on the frame type. Logins,
 * tag alerts and text messages go to helpers that decode the payload through ReaderCodec and
 * consult the ReplyPolicy, and heartbeats are acknowledged inline. Any other type, and any alert
 * or SMS whose payload fails to decode, is only described and gets no reply. Nothing is sent here;
 * the caller acts on the answer.
 */
#include "tools/readersim/reader_requests.h"

#include <cstdarg>
#include <cstdio>

#include "tools/readersim/log.h"
#include "tools/readersim/text_decode.h"

namespace {

std::string format(const char* pattern, ...) READERSIM_PRINTF(1, 2);
// Sized to the text: a text message whose every byte is escaped runs past 500 characters.
std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    // The sizing vsnprintf consumes `arguments`, so an untouched copy is kept for the second pass.
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed counts the terminating null, which lands in the slot std::string keeps past
    // its last character. A negative length, meaning an encoding error, leaves the string empty.
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

RequestAnswer answerLogin(const ReaderCodec::Received& frame, const ReplyPolicy& policy) {
    RequestAnswer answer;
    ReaderCodec::LoginRequestFields login = ReaderCodec::decodeLoginRequest(frame);
    std::string user = login.user;
    std::string password = login.password;
    answer.reply = true;
    answer.replyType = LoginReply;
    // A configured refusal code wins over the credential check. When neither applies, resultCode
    // keeps the struct's default of 0.
    if (policy.refuseLoginCode != 0)
        answer.resultCode = static_cast<std::uint16_t>(policy.refuseLoginCode);
    else if (policy.checkLogin && (user != policy.user || password != policy.password))
        answer.resultCode = LOGIN_BAD_CREDENTIALS;
    answer.description =
        format("login user \"%s\" password \"%s\": %s (%u)", escapeControls(user).c_str(),
               escapeControls(password).c_str(),
               answer.resultCode == LOGIN_ACCEPTED ? "accepted" : "refused", answer.resultCode);
    return answer;
}

RequestAnswer answerAlert(const ReaderCodec::Received& frame, const ReplyPolicy& policy) {
    RequestAnswer answer;
    ReaderCodec::TagAlertFields alert;
    if (!ReaderCodec::decodeTagAlert(frame, &alert)) {
        answer.description = format("alert with %d payload bytes: ignored", frame.payloadLength);
        return answer;
    }
    // An unrecognised action is still answered under the policy. Its raw number is appended to the
    // log text, so action 7 reads "action ? 7".
    bool known = alert.action == ALERT_ON || alert.action == ALERT_OFF;
    const char* action = alert.action == ALERT_ON    ? "on"
                         : alert.action == ALERT_OFF ? "off"
                                                     : "action ?";
    answer.reply = true;
    answer.replyType = policy.rejectAlerts ? TagAlertReject : TagAlertAck;
    answer.resultCode = policy.rejectAlerts ? REQUEST_REJECTED : REQUEST_ACKNOWLEDGED;
    // The nested format result is a temporary that lives until the end of the full expression, so
    // its c_str() stays valid while the outer format runs.
    answer.description = format("alert station %u tag %u %s%s: %s", alert.station, alert.tagId,
                                action, known ? "" : format(" %u", alert.action).c_str(),
                                policy.rejectAlerts ? "rejected" : "acknowledged");
    return answer;
}

RequestAnswer answerSms(const ReaderCodec::Received& frame, const ReplyPolicy& policy) {
    RequestAnswer answer;
    ReaderCodec::SmsFields sms;
    // A payload that does not decode as an SMS leaves reply false, so the monitor gets no answer
    // at all.
    if (!ReaderCodec::decodeSms(frame, &sms)) {
        answer.description = format("sms with %d payload bytes: ignored", frame.payloadLength);
        return answer;
    }
    answer.reply = true;
    answer.replyType = policy.rejectSms ? SmsReject : SmsAck;
    answer.resultCode = policy.rejectSms ? REQUEST_REJECTED : REQUEST_ACKNOWLEDGED;
    answer.description =
        format("sms station %u tag %u number %u time %04d-%02d-%02d %02d:%02d:%02d text \"%s\": %s",
               sms.station, sms.tagId, sms.messageNumber, sms.time.year, sms.time.month,
               sms.time.day, sms.time.hour, sms.time.minute, sms.time.second,
               displayText(sms.text, sms.textLength).c_str(),
               policy.rejectSms ? "rejected" : "acknowledged");
    return answer;
}

}  // namespace

RequestAnswer answerRequest(const ReaderCodec::Received& frame, const ReplyPolicy& policy) {
    switch (frame.type) {
        case LoginRequest:
            return answerLogin(frame, policy);
        // A heartbeat sets no result code, so its acknowledgement carries the default 0.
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
        // Unknown frame types are logged with their payload size but never answered.
        default: {
            RequestAnswer answer;
            answer.description = format("frame type %u with %d payload bytes: ignored", frame.type,
                                        frame.payloadLength);
            return answer;
        }
    }
}
