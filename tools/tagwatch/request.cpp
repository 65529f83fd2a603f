/*
 * Sends one alert or text message to a tag and waits for the reader's answer. smsTextToSend
 * converts the text to GBK and cuts it to what the monitor's field holds. runRequest waits for a
 * login, clears the last answer, and sends the request once. It then polls the link's last answer
 * every 10 ms, stepping the link meanwhile, until an acknowledgement, a rejection, a stop or the
 * answer limit. Each outcome is printed and mapped to its exit code.
 */
#include "tools/tagwatch/request.h"

#include <cstdio>

#include "platform/gbk.h"
#include "platform/thread.h"
#include "protocol/sms_text.h"
#include "tools/tagwatch/reader_link.h"

bool smsTextToSend(const std::string& text, std::string* gbk, int* gbkBytes) {
    std::string converted;
    if (!gbk::fromSystemText(text, &converted)) return false;
    *gbkBytes = static_cast<int>(converted.size());
    converted.resize(static_cast<std::size_t>(smsTextLength(
        reinterpret_cast<const std::uint8_t*>(converted.data()), *gbkBytes, SMS_TEXT_BYTES)));
    *gbk = converted;
    return true;
}

int runRequest(const WatchOptions& options, const std::string& gbkText,
               const std::atomic<bool>& stop) {
    ReaderLink link(options.reader, nullptr);
    if (!link.waitForLogin(options.loginSeconds, stop)) {
        // A stop during the wait for a login gives EXIT_NO_ANSWER rather than EXIT_NO_LOGIN.
        if (stop.load()) return EXIT_NO_ANSWER;
        std::fprintf(stderr, "tagwatch: no login to %s within %d s\n", options.reader.c_str(),
                     options.loginSeconds);
        return EXIT_NO_LOGIN;
    }
    bool alert = options.command == Command::ALERT;
    int ack = alert ? TagAlertAck : SmsAck;
    int reject = alert ? TagAlertReject : SmsReject;
    const char* what = alert ? (options.alertOn ? "alert on" : "alert off") : "text message";
    // Clearing before sending keeps an earlier answer from being taken for this request's answer.
    link.clearAnswer();
    if (alert) {
        link.connection().sendTagAlert(options.station, options.tagId,
                                       options.alertOn ? ALERT_ON : ALERT_OFF);
    } else {
        link.connection().sendSms(options.station, options.tagId, options.messageNumber,
                                  gbkText.c_str());
    }
    // The answer limit counts from the send, on the same clock as secondsSinceOpen.
    double deadline = link.secondsSinceOpen() + options.answerSeconds;
    while (!stop.load() && link.secondsSinceOpen() < deadline) {
        int answer = link.answer();
        if (answer == ack) {
            std::printf("%s for tag %u at station %d: acknowledged by the reader\n", what,
                        static_cast<unsigned>(options.tagId), static_cast<int>(options.station));
            return EXIT_OK;
        }
        if (answer == reject) {
            std::printf("%s for tag %u at station %d: rejected by the reader\n", what,
                        static_cast<unsigned>(options.tagId), static_cast<int>(options.station));
            return EXIT_REJECTED;
        }
        // Stepping keeps the link's one-second ticks going while the request waits.
        link.step();
        os::sleepMs(10);
    }
    std::printf("%s for tag %u at station %d: no answer from the reader within %d s\n", what,
                static_cast<unsigned>(options.tagId), static_cast<int>(options.station),
                options.answerSeconds);
    return EXIT_NO_ANSWER;
}
