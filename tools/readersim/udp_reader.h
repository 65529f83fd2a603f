// The simulated reader's UDP side: answers the monitor's requests and reports the tag
// population to whoever last sent a valid request, until that client has been silent for
// the forget time. Runs on the calling thread until the stop flag is set, so a test can run
// it in-process and main() stays a thin wrapper.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/net.h"
#include "tools/readersim/faults.h"
#include "tools/readersim/log.h"
#include "tools/readersim/reader_requests.h"
#include "tools/readersim/readersim_options.h"
#include "tools/readersim/report_script.h"
#include "tools/readersim/tag_population.h"

PopulationConfig populationConfig(const SimOptions& options);
ReplyPolicy replyPolicy(const SimOptions& options);

class UdpReader {
  public:
    UdpReader(const SimOptions& options, Log& log);
    ~UdpReader();
    UdpReader(const UdpReader&) = delete;
    UdpReader& operator=(const UdpReader&) = delete;

    // Plays these reports instead of the tag population, timed from the moment reporting to
    // the first client begins; called before run().
    void playScript(std::vector<ScriptedReport> script);

    // Binds the listening address; false (with the reason) when it cannot.
    bool open(std::string& error);
    void run(const std::atomic<bool>& stop);

    std::uint64_t reportsSent() const { return reportsSent_.load(); }
    std::uint64_t malformedSent() const { return malformedSent_.load(); }
    std::uint64_t requestsAnswered() const { return requestsAnswered_.load(); }
    bool reporting() const { return reporting_.load(); }

  private:
    std::int64_t elapsedMs() const;
    void receiveFor(int timeoutMs);
    void handleDatagram(const std::uint8_t* bytes, int size, net::Endpoint from);
    void updateReporting(std::int64_t nowMs);
    void sendDueReports(std::int64_t nowMs);
    void sendOneReport();
    void sendScriptedReports(std::int64_t nowMs);
    int msUntilNextReport() const;
    void logStatistics(std::int64_t nowMs);

    const SimOptions& options_;
    Log& log_;
    ReplyPolicy policy_;
    TagPopulation population_;
    FaultInjector faults_;
    net::SocketHandle socket_ = net::INVALID_SOCKET_HANDLE;
    std::chrono::steady_clock::time_point start_;

    bool haveClient_ = false;
    net::Endpoint client_{};
    std::int64_t lastHeardMs_ = 0;
    double nextReportMs_ = 0;
    std::int64_t nextStatisticsMs_ = 0;
    std::uint64_t reportsAtLastStatistics_ = 0;

    bool scripted_ = false;
    std::vector<ScriptedReport> script_;
    std::size_t scriptNext_ = 0;
    std::int64_t scriptStartMs_ = -1;

    std::atomic<std::uint64_t> reportsSent_{0};
    std::atomic<std::uint64_t> malformedSent_{0};
    std::atomic<std::uint64_t> requestsAnswered_{0};
    std::atomic<bool> reporting_{false};
};
