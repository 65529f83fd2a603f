/*
 * Runs the simulated reader's UDP side one pass at a time. Each pass of run() reads the clock,
 * stops reporting once the client has been silent past the forget time, and moves the population's
 * silence schedule on. It then sends the reports now due (from the population, or from a script
 * when playScript was called), logs statistics, and waits for a datagram no longer than the time
 * to the next report. A valid datagram makes its sender the client, restarts the forget timer and
 * turns reporting on; requests are answered through answerRequest under a policy built from the
 * options.
 */
#include "tools/readersim/udp_reader.h"

#include <cmath>
#include <vector>

namespace {

constexpr int RECEIVE_CAPACITY = 2048;
// The longest single receive wait, so even with no traffic the loop wakes at least every 100 ms to
// see the stop flag, the forget time and the silence schedule.
constexpr int IDLE_WAIT_MS = 100;
constexpr std::int64_t STATISTICS_EVERY_MS = 10000;
// A stalled process catches up at most this far, rather than sending a burst afterwards.
constexpr double CATCH_UP_MS = 1000;
// Beyond this many tags, silences are only logged with --verbose.
constexpr int SILENCE_LOG_TAGS = 100;

// Gives the log text for a rejected frame; handleDatagram calls it only for results other than
// ACCEPTED, so "accepted" is not logged from here.
const char* checkFailure(ReaderCodec::CheckResult result) {
    switch (result) {
        case ReaderCodec::TOO_SHORT:
            return "too short";
        case ReaderCodec::BAD_MAGIC:
            return "bad magic";
        case ReaderCodec::BAD_LENGTH:
            return "wrong length";
        case ReaderCodec::BAD_CHECKSUM:
            return "bad checksum";
        case ReaderCodec::ACCEPTED:
            break;
    }
    return "accepted";
}

}  // namespace

// config{} zeroes the fields that have no default; noiseDb keeps its default of 2, and the
// option's noise goes to normalNoiseDb, where a negative value leaves the even scatter in use.
PopulationConfig populationConfig(const SimOptions& options) {
    PopulationConfig config{};
    config.count = options.tagCount;
    config.idFirst = options.idFirst;
    config.idLast = options.idLast;
    config.stationFirst = options.stationFirst;
    config.stationLast = options.stationLast;
    config.lowBatteryPercent = options.lowBatteryPercent;
    config.extraBytesPercent = options.extraBytesPercent;
    config.silentPercent = options.silentPercent;
    config.silenceSeconds = options.silenceSeconds;
    config.walkers = options.walkers;
    config.walkSeconds = options.walkSeconds;
    config.normalNoiseDb = options.noiseDb;
    config.pathLosses = options.pathLosses;
    config.held = options.heldTags;
    return config;
}

ReplyPolicy replyPolicy(const SimOptions& options) {
    ReplyPolicy policy;
    policy.refuseLoginCode = options.refuseLoginCode;
    policy.checkLogin = options.checkLogin;
    policy.user = options.user;
    policy.password = options.password;
    policy.rejectAlerts = options.rejectAlerts;
    policy.rejectSms = options.rejectSms;
    return policy;
}

// options_ is held by reference, so the SimOptions must outlive the reader; start_ is time zero
// for elapsedMs and for the population's schedule, and the fault injector is seeded through
// faultSeed from the same seed as the population.
UdpReader::UdpReader(const SimOptions& options, Log& log)
    : options_(options),
      log_(log),
      policy_(replyPolicy(options)),
      population_(populationConfig(options), options.seed),
      faults_(options.faultPercent, faultSeed(options.seed)),
      start_(std::chrono::steady_clock::now()) {}

// Runs also when open() failed or was never called, with socket_ still INVALID_SOCKET_HANDLE.
UdpReader::~UdpReader() {
    net::closeSocket(socket_);
}

bool UdpReader::open(std::string& error) {
    net::startup();
    socket_ = net::openUdp(options_.listen);
    if (socket_ == net::INVALID_SOCKET_HANDLE) {
        error = "cannot listen on " + formatEndpoint(options_.listen) +
                " (port busy, or not a local address)";
        return false;
    }
    // scripted_ is read here, so playScript must come before open() for this line to describe the
    // script.
    if (scripted_)
        log_.line("udp: listening on %s, a script of %zu reports",
                  formatEndpoint(options_.listen).c_str(), script_.size());
    else
        log_.line("udp: listening on %s, %d tags, seed %llu",
                  formatEndpoint(options_.listen).c_str(),
                  static_cast<int>(population_.tags().size()),
                  static_cast<unsigned long long>(options_.seed));
    return true;
}

// Uses the steady clock, so a change of the wall clock cannot shift report times or silences.
std::int64_t UdpReader::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void UdpReader::run(const std::atomic<bool>& stop) {
    std::vector<SilenceChange> changes;
    while (!stop.load()) {
        std::int64_t now = elapsedMs();
        // Checked before sending, so a client forgotten in this pass gets no further report.
        updateReporting(now);
        changes.clear();
        // Advanced even while not reporting, so silences keep step with time between clients.
        population_.advance(now, &changes);
        if (options_.verbose || options_.tagCount <= SILENCE_LOG_TAGS) {
            for (const SilenceChange& change : changes) {
                if (change.silent)
                    log_.line("tag %u station %u: silent for %lld s", change.tag->id,
                              change.tag->station, static_cast<long long>(change.forMs / 1000));
                else
                    log_.line("tag %u station %u: reporting again", change.tag->id,
                              change.tag->station);
            }
        }
        if (reporting_) {
            if (scripted_)
                sendScriptedReports(now);
            else
                sendDueReports(now);
        }
        logStatistics(now);
        // While reporting, waits only until the next report is due, so sending stays on schedule;
        // a datagram that arrives earlier ends the wait early.
        receiveFor(reporting_ ? msUntilNextReport() : IDLE_WAIT_MS);
    }
}

// Returns the wait clamped to 0..IDLE_WAIT_MS. For example, with the next report at 1234.4 ms and
// 1200 ms elapsed, ceil gives 35, so the wake-up never comes before the due time. run() calls this
// only while reporting, after sendScriptedReports has fixed scriptStartMs_ in that same pass.
int UdpReader::msUntilNextReport() const {
    double next = nextReportMs_;
    if (scripted_) {
        if (scriptNext_ >= script_.size()) return IDLE_WAIT_MS;
        next = static_cast<double>(scriptStartMs_ + script_[scriptNext_].atMs);
    }
    double untilNext = std::ceil(next - static_cast<double>(elapsedMs()));
    return untilNext <= 0             ? 0
           : untilNext < IDLE_WAIT_MS ? static_cast<int>(untilNext)
                                      : IDLE_WAIT_MS;
}

void UdpReader::playScript(std::vector<ScriptedReport> script) {
    scripted_ = true;
    script_ = std::move(script);
}

// Every report whose time has come goes out, in order; a stalled process sends the late ones
// at once rather than skipping any, since the script is what a test expects to see.
void UdpReader::sendScriptedReports(std::int64_t nowMs) {
    // The script's time zero is the first pass that reports, not the reader's start. It is never
    // reset, so a later client picks up the script where its clock stands.
    if (scriptStartMs_ < 0) {
        scriptStartMs_ = nowMs;
        log_.line("script: %zu reports from now", script_.size());
    }
    // Scripted reports carry zero extra bytes, as many as the state byte's count field asks for.
    std::uint8_t zeros[TAG_EXTRA_MAX] = {};
    // With the start at 5000 and reports at 0 and 200 ms, a pass at 5150 sends only the first
    // report; the second goes at the first pass at or after 5200.
    while (scriptNext_ < script_.size() && scriptStartMs_ + script_[scriptNext_].atMs <= nowMs) {
        const ScriptedReport& line = script_[scriptNext_++];
        int extraCount = TagState::extraCount(line.state);
        std::uint8_t frame[REPORT_FRAME_MAX];
        ReaderCodec::TagReportFields report{line.tagId, line.station, line.state,
                                            line.rssi,  zeros,        extraCount};
        // The fault injector is not applied here, so a script is sent exactly as written.
        net::sendTo(socket_, frame, ReaderCodec::encodeTagReport(report, frame), client_);
        ++reportsSent_;
        if (options_.verbose)
            log_.line("report: station %u tag %u state 0x%02X rssi %d", line.station, line.tagId,
                      line.state, line.rssi);
        if (scriptNext_ == script_.size()) log_.line("script: done");
    }
}

void UdpReader::receiveFor(int timeoutMs) {
    std::uint8_t buffer[RECEIVE_CAPACITY];
    net::Endpoint from;
    int size = net::receiveFromTimeout(socket_, buffer, RECEIVE_CAPACITY, &from, timeoutMs);
    // -2 is the time-out; -1 an oversized datagram or, on Windows, the echo of an earlier
    // send to a closed port. Neither stops the reader.
    if (size >= 0) handleDatagram(buffer, size, from);
}

// Frames that fail validation are logged and dropped without touching the client or lastHeardMs_,
// so only valid frames keep reporting alive.
void UdpReader::handleDatagram(const std::uint8_t* bytes, int size, net::Endpoint from) {
    ReaderCodec::Received frame = ReaderCodec::validate(bytes, size);
    std::string sender = formatEndpoint(from);
    if (frame.result != ReaderCodec::ACCEPTED) {
        log_.line("from %s: %d bytes dropped, %s", sender.c_str(), size,
                  checkFailure(frame.result));
        return;
    }
    std::int64_t now = elapsedMs();
    lastHeardMs_ = now;
    // The client is the latest valid sender, compared by address and port.
    bool newClient = !haveClient_ || client_.address != from.address || client_.port != from.port;
    haveClient_ = true;
    client_ = from;
    if (!reporting_ || newClient) {
        // The schedule restarts at now only when reporting was off; a change of client mid-stream
        // keeps the current schedule.
        if (!reporting_) nextReportMs_ = static_cast<double>(now);
        reporting_ = true;
        log_.line("reports: to %s, %d per second", sender.c_str(), options_.reportsPerSecond);
    }

    RequestAnswer answer = answerRequest(frame, policy_);
    log_.line("from %s: %s", sender.c_str(), answer.description.c_str());
    // A request with no reply is still logged and still counts as contact.
    if (!answer.reply) return;
    std::uint8_t reply[REPLY_FRAME_SIZE];
    int replySize = ReaderCodec::encodeReply(answer.replyType, answer.resultCode, reply);
    net::sendTo(socket_, reply, replySize, from);
    ++requestsAnswered_;
}

// With forgetSeconds 30 and the last valid datagram at 10000 ms, reporting stops at the first pass
// at or after 40000 ms.
void UdpReader::updateReporting(std::int64_t nowMs) {
    if (!reporting_ ||
        nowMs - lastHeardMs_ < static_cast<std::int64_t>(options_.forgetSeconds) * 1000)
        return;
    reporting_ = false;
    log_.line("reports: stopped, %s silent for %d s", formatEndpoint(client_).c_str(),
              options_.forgetSeconds);
}

// nextReportMs_ is fractional, so a rate that does not divide 1000 keeps its average: at 3 per
// second the reports fall at 0, 333.3, 666.7 and 1000 ms. A lag of up to CATCH_UP_MS is sent back
// to back (50 per second and an 800 ms lag give about 40 at once); a longer lag drops the missed
// reports.
void UdpReader::sendDueReports(std::int64_t nowMs) {
    double interval = 1000.0 / options_.reportsPerSecond;
    if (static_cast<double>(nowMs) - nextReportMs_ > CATCH_UP_MS)
        nextReportMs_ = static_cast<double>(nowMs);
    while (nextReportMs_ <= static_cast<double>(nowMs)) {
        sendOneReport();
        nextReportMs_ += interval;
    }
}

void UdpReader::sendOneReport() {
    std::uint8_t frame[REPORT_FRAME_MAX];
    const SimTag* tag = nullptr;
    int size = population_.nextReport(frame, &tag);
    // With every tag silent, no datagram goes out, but the caller still moves to the next slot.
    if (size == 0) return;
    std::uint8_t malformed[MALFORMED_CAPACITY];
    FaultKind kind;
    int malformedSize = faults_.maybeMalform(frame, size, malformed, &kind);
    // A malformed datagram replaces the report and is counted apart from reportsSent_.
    if (malformedSize > 0) {
        net::sendTo(socket_, malformed, malformedSize, client_);
        ++malformedSent_;
        if (options_.verbose)
            log_.line("report: %s datagram, %d bytes", faultName(kind), malformedSize);
        return;
    }
    net::sendTo(socket_, frame, size, client_);
    ++reportsSent_;
    if (options_.verbose)
        log_.line("report: station %u tag %u state 0x%02X rssi %d extra %d", tag->station, tag->id,
                  reportState(*tag), tag->rssi, tag->extraCount);
}

// Logs at most once per STATISTICS_EVERY_MS, and not at all when no report was sent since the last
// line, even if malformed datagrams were.
void UdpReader::logStatistics(std::int64_t nowMs) {
    if (nowMs < nextStatisticsMs_) return;
    nextStatisticsMs_ = nowMs + STATISTICS_EVERY_MS;
    std::uint64_t sent = reportsSent_.load();
    if (sent == reportsAtLastStatistics_) return;
    reportsAtLastStatistics_ = sent;
    log_.line("reports: %llu sent, %llu malformed", static_cast<unsigned long long>(sent),
              static_cast<unsigned long long>(malformedSent_.load()));
}
