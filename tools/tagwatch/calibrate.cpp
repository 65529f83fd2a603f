/*
 * Records and fits calibration samples for tagwatch. Recording first checks that the CSV can be
 * appended to, then logs in to the last configured reader and gathers one tag's RSSI at one
 * station for a set time through a SampleCollector. It then appends one CSV line per sample.
 * Fitting parses the whole CSV, fits a curve per place and prints each curve, and writes the
 * profile only when no place was refused.
 */
#include "tools/tagwatch/calibrate.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/thread.h"
#include "site/profile/calibration_csv.h"
#include "tools/tagwatch/profile_file.h"
#include "tools/tagwatch/reader_link.h"

namespace {

// The samples of one tag at one station, as the receive thread hands them over.
class SampleCollector final : public ReportListener {
  public:
    SampleCollector(std::int32_t station, std::uint32_t tagId) : station_(station), tagId_(tagId) {}

    // Keeps only the chosen tag at the chosen station; the reader is ignored because the link
    // serves one reader.
    void tagReport(std::int32_t reader, const ReaderCodec::TagReportFields& report) override {
        (void)reader;
        if (report.station != station_ || report.tagId != tagId_) return;
        std::lock_guard<std::mutex> hold(mutex_);
        rssi_.push_back(report.rssi);
    }
    // Returns a copy, so the caller reads the samples without holding the lock.
    std::vector<int> taken() {
        std::lock_guard<std::mutex> hold(mutex_);
        return rssi_;
    }

  private:
    std::int32_t station_;
    std::uint32_t tagId_;
    std::mutex mutex_;
    std::vector<int> rssi_;
};

// Fails only when the file cannot be opened or reading fails; an existing empty file gives true
// and an empty text.
bool readWhole(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream whole;
    whole << file.rdbuf();
    *text = whole.str();
    return !file.bad();
}

// Appends the lines, with the header first when the file is new or empty. A file that does not
// end its last line (edited by hand) gets its line end first, so no sample is glued to it.
bool appendSamples(const std::string& path, const std::string& lines) {
    std::string before;
    bool exists = readWhole(path, &before);
    std::string text;
    // For example, an existing file "header\n1,2" gets "\n" before the new lines, while a missing
    // or empty one gets the header.
    if (!exists || before.empty())
        text = std::string(site::calibrationCsvHeader()) + "\n";
    else if (before.back() != '\n')
        text = "\n";
    text += lines;
    std::FILE* out = std::fopen(path.c_str(), "ab");
    if (!out) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // A buffered write can fail only at close, so fclose's result counts as well.
    return std::fclose(out) == 0 && written;
}

}  // namespace

int runCalibrateRecord(const WatchOptions& options, const std::atomic<bool>& stop) {
    // Uses the last reader given, so readers must not be empty.
    const SiteReader& reader = options.readers.back();
    std::string place = site::placeName(reader.name, options.station);
    // The file must take the samples before any time is spent collecting them.
    std::FILE* probe = std::fopen(options.calibrationFile.c_str(), "ab");
    if (!probe) {
        std::fprintf(stderr, "tagwatch: calibrate: cannot write to %s\n",
                     options.calibrationFile.c_str());
        return EXIT_OUTPUT_FAILED;
    }
    std::fclose(probe);

    SampleCollector collector(options.station, options.tagId);
    std::vector<int> rssi;
    {
        // The link lives in this block and is gone before the file is written; the collector it
        // calls is declared outside, so it outlives the link.
        ReaderLink link(reader.name, reader.address, nullptr, nullptr, 0, &collector);
        if (!link.waitForLogin(options.loginSeconds, stop)) {
            // A stop during the login wait is a normal exit, not a failure.
            if (stop.load()) return EXIT_OK;
            std::fprintf(stderr, "tagwatch: no login to %s within %d s\n", reader.address.c_str(),
                         options.loginSeconds);
            return EXIT_NO_LOGIN;
        }
        std::fprintf(stderr, "tagwatch: calibrate: tag %u at %s, %g m: collecting for %d s\n",
                     static_cast<unsigned>(options.tagId), place.c_str(), options.metres,
                     options.recordSeconds);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.recordSeconds);
        // A stop during collection ends it early, but the samples already taken are still written.
        while (!stop.load() && std::chrono::steady_clock::now() < until) {
            link.step();
            os::sleepMs(10);
        }
        rssi = collector.taken();
    }
    // Nothing is appended, though the probe may already have created an empty file.
    if (rssi.empty()) {
        std::fprintf(stderr,
                     "tagwatch: calibrate: no samples of tag %u at %s: is the tag there and "
                     "awake? Nothing was written\n",
                     static_cast<unsigned>(options.tagId), place.c_str());
        return EXIT_NO_ANSWER;
    }
    std::string lines;
    double sum = 0;
    // Each sample becomes its own line at the same distance; the mean is only reported. For
    // example, -60, -62 and -64 give -62.0 dBm.
    for (int value : rssi) {
        lines += site::formatCalibrationLine(
            {reader.name, options.station, options.tagId, options.metres, double(value)});
        sum += value;
    }
    if (!appendSamples(options.calibrationFile, lines)) {
        std::fprintf(stderr, "tagwatch: calibrate: cannot write to %s\n",
                     options.calibrationFile.c_str());
        return EXIT_OUTPUT_FAILED;
    }
    std::fprintf(stderr, "tagwatch: calibrate: %zu samples, mean %.1f dBm, appended to %s\n",
                 rssi.size(), sum / static_cast<double>(rssi.size()),
                 options.calibrationFile.c_str());
    return EXIT_OK;
}

int runCalibrateFit(const WatchOptions& options, std::FILE* out) {
    std::string why;
    // Checked first, so nothing is read or fitted when profiles cannot be written.
    if (!profileFilesSupported(&why)) {
        std::fprintf(stderr, "tagwatch: calibrate fit: %s\n", why.c_str());
        return EXIT_BAD_USAGE;
    }
    const std::string& path = options.calibrationFile;
    std::string text;
    if (!readWhole(path, &text)) {
        std::fprintf(stderr, "tagwatch: calibrate fit: cannot read %s\n", path.c_str());
        return EXIT_BAD_USAGE;
    }
    std::vector<site::CalibrationSample> samples;
    std::vector<std::string> errors;
    // Every error is printed, and the profile is left alone.
    if (!site::parseCalibrationCsv(text, &samples, &errors)) {
        for (const std::string& error : errors)
            std::fprintf(stderr, "tagwatch: calibrate fit: %s %s\n", path.c_str(), error.c_str());
        std::fprintf(stderr, "tagwatch: calibrate fit: mend the lines above; nothing written\n");
        return EXIT_BAD_USAGE;
    }
    if (samples.empty()) {
        std::fprintf(stderr, "tagwatch: calibrate fit: %s holds no samples\n", path.c_str());
        return EXIT_BAD_USAGE;
    }
    site::FitResult fit = site::fitPlaces(samples);
    for (const site::PlaceCurve& c : fit.curves)
        std::fprintf(out,
                     "%s: rssi_1m %.2f dBm, exponent %.3f, spread %.2f dB, %d samples at %d "
                     "distances\n",
                     site::placeName(c.reader, c.station).c_str(), c.rssi1m, c.exponent, c.spreadDb,
                     static_cast<int>(c.samples), static_cast<int>(c.distances));
    // Flushes the curves before the refusals go to stderr, so they appear in order on a shared
    // terminal.
    std::fflush(out);
    for (const std::string& refusal : fit.refused)
        std::fprintf(stderr, "tagwatch: calibrate fit: refused %s\n", refusal.c_str());
    // Any refused place stops the write, so the profile is saved whole or not at all.
    if (!fit.refused.empty()) {
        std::fprintf(stderr, "tagwatch: calibrate fit: %s not written\n",
                     options.profilePath.c_str());
        return EXIT_BAD_USAGE;
    }
    site::Profile profile;
    // The profile holds only the places fitted from this file.
    profile.places = fit.curves;
    std::string error;
    if (!saveProfile(options.profilePath, profile, &error)) {
        std::fprintf(stderr, "tagwatch: calibrate fit: %s\n", error.c_str());
        return EXIT_OUTPUT_FAILED;
    }
    std::fprintf(out, "profile written to %s\n", options.profilePath.c_str());
    return EXIT_OK;
}
