// readersim's command line. Parsing is pure: no output, no exit; main() decides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"
#include "protocol/reader_codec.h"
#include "protocol/settings_codec.h"
#include "tools/readersim/tag_population.h"

struct SimOptions {
    // The UDP reader.
    bool udpEnabled = true;
    net::Endpoint listen{0x7F000001, READER_PORT};
    int refuseLoginCode = 0;  // non-zero: every login is refused with this result code
    bool checkLogin = false;  // accept only `user` / `password`
    std::string user = DEFAULT_USER;
    std::string password = DEFAULT_PASSWORD;
    bool rejectAlerts = false;
    bool rejectSms = false;

    // The tag population and its reports.
    int tagCount = 20;
    std::uint32_t idFirst = 10001;
    std::uint32_t idLast = 10999;
    int stationFirst = 1;
    int stationLast = 4;
    int reportsPerSecond = 10;
    int lowBatteryPercent = 10;
    int extraBytesPercent = 20;
    int silentPercent = 10;
    int silenceSeconds = 15;
    int forgetSeconds = 40;
    int faultPercent = 0;
    std::uint64_t seed = 1;
    int walkers = 0;       // the first N tags walk from station to station
    int walkSeconds = 15;  // from one station to the next
    // Stations with a path loss of their own, and the noise of walkers' and held tags' samples
    // (negative: today's even scatter of up to 2 dB).
    std::vector<StationPathLoss> pathLosses;
    double noiseDb = -1;
    std::vector<HeldTag> heldTags;  // tags at a known distance, beside the population
    std::string scriptPath;         // play this schedule instead of the population
    bool verbose = false;

    // Flood mode: floodCount > 0.
    long long floodCount = 0;
    int floodTags = 100;
    bool floodToGiven = false;
    net::Endpoint floodTo{};

    // The serial settings port.
    bool serialPty = false;
    std::string serialPath;
    SettingsFrame::Settings settings{{0, 0, 0}, 0xC0A801C3, 0xFFFFFF00, 0xC0A80101};
    std::string version = "readersim V1.0";
    int serialSplitMs = 0;  // non-zero: each reply goes out in two pieces this far apart

    bool serialEnabled() const { return serialPty || !serialPath.empty(); }
};

enum class ParseOutcome { RUN, HELP, BAD };

// Fills `options` from argv[1..]; on BAD, `error` says which option and why.
ParseOutcome parseOptions(int argc, const char* const* argv, SimOptions& options,
                          std::string& error);

const char* helpText();
// Every option the parser knows, for checking that the help covers them.
std::vector<std::string> optionNames();

// A decimal integer from low to high, nothing before or after it; false for anything else.
bool parseInteger(const std::string& text, long long low, long long high, long long& value);

std::string formatDottedQuad(std::uint32_t address);
std::string formatEndpoint(net::Endpoint endpoint);
