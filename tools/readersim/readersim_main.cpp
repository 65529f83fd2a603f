// readersim: a stand-in for the network tag reader, for running and testing the monitor and
// the settings tool without hardware. See readersim --help.
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/stop_signal.h"
#include "tools/readersim/flood.h"
#include "tools/readersim/log.h"
#include "tools/readersim/readersim_options.h"
#include "tools/readersim/settings_port.h"
#include "tools/readersim/udp_reader.h"

namespace {

constexpr int EXIT_BAD_USAGE = 2;

std::atomic<bool> stopRequested{false};

int fail(const std::string& message) {
    std::fprintf(stderr, "readersim: %s\n", message.c_str());
    return EXIT_BAD_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
        case ParseOutcome::HELP:
            std::fputs(helpText(), stdout);
            return 0;
        case ParseOutcome::BAD:
            return fail(error + "\nTry 'readersim --help'.");
        case ParseOutcome::RUN:
            break;
    }
    os::installStopHandlers(&stopRequested);
    Log log(stdout);

    if (options.floodCount > 0) {
        FloodResult result = runFlood(options, log, stopRequested, error);
        return result.exitCode == EXIT_BAD_USAGE ? fail(error) : result.exitCode;
    }

    UdpReader reader(options, log);
    if (!options.scriptPath.empty()) {
        // The whole script is read and checked before anything goes out.
        std::vector<ScriptedReport> script;
        if (!loadReportScript(options.scriptPath, &script, &error)) return fail(error);
        reader.playScript(std::move(script));
    }
    if (options.udpEnabled && !reader.open(error)) return fail(error);
    SettingsPort settingsPort(options, log);
    if (options.serialEnabled()) {
        if (!settingsPort.open(error)) return fail(error);
        // Scripts wait for this line to learn which tty to hand to the settings tool.
        log.line("serial: %s", settingsPort.toolPath().c_str());
    }

    std::thread serialThread;
    if (options.serialEnabled())
        serialThread = std::thread([&] { settingsPort.run(stopRequested); });
    if (options.udpEnabled) {
        reader.run(stopRequested);
    } else {
        while (!stopRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Whichever side ends first (a failed serial line ends only its own side) leaves the
    // other running until the stop request.
    if (serialThread.joinable()) serialThread.join();
    log.line("readersim: stopped");
    return 0;
}
