// tagwatch: the tags a reader sees, as lines for other systems, and the two tag commands from
// the command line. See tagwatch --help.
#include <atomic>
#include <cstdio>

#include "platform/gbk.h"
#include "platform/stop_signal.h"
#include "tools/tagwatch/query.h"
#include "tools/tagwatch/request.h"
#include "tools/tagwatch/serve.h"
#include "tools/tagwatch/tagwatch_options.h"
#include "tools/tagwatch/watch.h"

namespace {

std::atomic<bool> stopRequested{false};

int fail(const std::string& message) {
    std::fprintf(stderr, "tagwatch: %s\n", message.c_str());
    return EXIT_BAD_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    WatchOptions options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
        case ParseOutcome::HELP: {
            // Its literals are GBK, like every literal here; its Chinese example is shown in
            // the system's own text (UTF-8 on Linux).
            std::string help;
            if (!gbk::toSystemText(helpText(), &help)) help = helpText();
            std::fputs(help.c_str(), stdout);
            return EXIT_OK;
        }
        case ParseOutcome::BAD:
            return fail(error + "\nTry 'tagwatch --help'.");
        case ParseOutcome::RUN:
            break;
    }
    if (options.command == Command::QUERY) return runQuery(options, stdout);
    std::string gbk;
    if (options.command == Command::SMS) {
        int gbkBytes = 0;
        if (!smsTextToSend(options.text, &gbk, &gbkBytes))
            return fail(
                "sms: the text holds a character that GBK cannot carry, or is not valid "
                "in this system's encoding");
        if (static_cast<int>(gbk.size()) < gbkBytes)
            std::fprintf(stderr,
                         "tagwatch: sms: the text is %d bytes in GBK; sending its first %d\n",
                         gbkBytes, static_cast<int>(gbk.size()));
    }
    os::installStopHandlers(&stopRequested);
    if (options.command == Command::SERVE) return runServe(options, stopRequested);
    if (options.command == Command::WATCH) return runWatch(options, stopRequested, stdout);
    return runRequest(options, gbk, stopRequested);
}
