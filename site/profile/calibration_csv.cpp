/*
 * Turns calibration CSV text into samples and samples back into lines. parseCalibrationCsv splits
 * the text into lines, drops a byte-order mark from the first line and blanks around each line,
 * and skips empty lines, # comments and copies of the header. Every other line goes to parseLine,
 * which splits it on commas and checks the five fields in order with goodReader, parseWhole,
 * parseMetres and parseDecimal. Each bad line adds one message naming its line number, and good
 * lines are kept even when other lines fail.
 */
#include "site/profile/calibration_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace site {

namespace {

// Upper bound used by parseMetres; 10000 itself is accepted.
constexpr double METRES_MAX = 10000;
constexpr std::size_t READER_TEXT_MAX = 32;
constexpr long long STATION_LIMIT = 33;

std::string trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The first-character test rejects input that strtoll would otherwise skip or accept, such as
// leading blanks or a '+'. errno catches overflow, and *end must be the terminator, so "12abc"
// fails. `value` is written only on success.
bool parseWhole(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// Plain decimal notation only: no hex, no infinities, no exponents a typo could make.
bool parseDecimal(const std::string& text, double* value) {
    // The 24-character cap bounds the text before strtod sees it. One leading minus is allowed;
    // "-", "." and "-." fail for lacking a digit, while "5." and ".5" pass.
    if (text.empty() || text.size() > 24) return false;
    std::size_t at = text[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    *value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(*value);
}

bool goodReader(const std::string& name) {
    if (name.empty() || name.size() > READER_TEXT_MAX) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// An empty string for a good line, else what is wrong with it.
std::string parseLine(const std::string& line, CalibrationSample* sample) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(trim(field));
    // getline yields no field after a final comma, so "a,1,2,3," would count only four fields; the
    // empty fifth field is added back so that the rssi check reports it rather than the field
    // count.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    if (fields.size() != 5)
        return "expected 5 fields (reader,station,tag_id,metres,rssi), found " +
               std::to_string(fields.size());
    if (!goodReader(fields[0]))
        return "reader must be a name of letters, digits, '-', '_' or '.', not '" + fields[0] + "'";
    sample->reader = fields[0];
    long long whole = 0;
    // The bounds are inclusive: 33 passes and 34 fails.
    if (!parseWhole(fields[1], 0, STATION_LIMIT, &whole))
        return "station must be 0..33, not '" + fields[1] + "'";
    sample->station = static_cast<std::int32_t>(whole);
    // The range is exactly that of uint32, so the cast below cannot wrap.
    if (!parseWhole(fields[2], 0, 4294967295LL, &whole))
        return "tag_id must be 0..4294967295, not '" + fields[2] + "'";
    sample->tagId = static_cast<std::uint32_t>(whole);
    if (!parseMetres(fields[3], &sample->metres))
        return "metres must be a number above 0 and at most 10000, not '" + fields[3] + "'";
    // rssi may carry decimals but must lie within -128..127 inclusive.
    if (!parseDecimal(fields[4], &sample->rssi) || sample->rssi < -128 || sample->rssi > 127)
        return "rssi must be a number from -128 to 127, not '" + fields[4] + "'";
    return "";
}

}  // namespace

const char* calibrationCsvHeader() {
    return "reader,station,tag_id,metres,rssi";
}

bool parseMetres(const std::string& text, double* metres) {
    double value = 0;
    if (!parseDecimal(text, &value) || !(value > 0) || value > METRES_MAX) return false;
    *metres = value;
    return true;
}

std::string formatCalibrationLine(const CalibrationSample& sample) {
    char rssi[32];
    // %g writes at most six significant digits with no trailing zeros, so -60.0 goes out as "-60"
    // and 2.5 as "2.5".
    std::snprintf(rssi, sizeof rssi, "%g", sample.rssi);
    char metres[32];
    std::snprintf(metres, sizeof metres, "%g", sample.metres);
    return sample.reader + "," + std::to_string(sample.station) + "," +
           std::to_string(sample.tagId) + "," + metres + "," + rssi + "\n";
}

bool parseCalibrationCsv(const std::string& text, std::vector<CalibrationSample>* samples,
                         std::vector<std::string>* errors) {
    samples->clear();
    errors->clear();
    std::stringstream in(text);
    std::string raw;
    // Skipped lines are counted too, so a message gives the line's real place in the file.
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (number == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
        std::string line = trim(raw);
        // The header is matched only after the whole line is trimmed, so a header with blanks
        // inside it is not recognised and is reported as a bad line.
        if (line.empty() || line[0] == '#' || line == calibrationCsvHeader()) continue;
        CalibrationSample sample;
        std::string problem = parseLine(line, &sample);
        if (problem.empty())
            samples->push_back(sample);
        else
            errors->push_back("line " + std::to_string(number) + ": " + problem);
    }
    // `samples` still holds every good line when this returns false.
    return errors->empty();
}

}  // namespace site
