/*
 * Turns the CSV text of a report script into ScriptedReport values, or into one error naming the
 * first bad line. parseReportScript walks the text line by line, skips blanks, # comments and a
 * leading header, and hands each other line to parseLine. parseLine splits the line on commas and
 * checks each field's range through parseSeconds and parseInteger. loadReportScript reads a file
 * whole, sends it through the same path, and puts the path in front of any error.
 */
#include "tools/readersim/report_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/readersim/readersim_options.h"

namespace {

const char* const HEADER = "seconds,tag_id,station,rssi,state";
// A script is a test's schedule, not a long recording: a day is far beyond any use and keeps
// every time well inside the millisecond counter.
constexpr double SECONDS_MAX = 86400;

// Strips spaces, tabs and carriage returns from both ends, so CRLF files and padded fields parse
// like plain ones; an all-blank string becomes empty.
std::string trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool parseSeconds(const std::string& field, std::int64_t* ms) {
    // strtod would accept a leading sign, so "-0" or "+1" would get past the range check; signs
    // are refused here first.
    if (field.empty() || field[0] == '-' || field[0] == '+') return false;
    char* end = nullptr;
    double seconds = std::strtod(field.c_str(), &end);
    // end must reach the terminator, so "1.5s" stops at 's' and fails. A good value is rounded to
    // milliseconds: "1.5" gives 1500 and "0.0004" gives 0.
    if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > SECONDS_MAX)
        return false;
    *ms = std::llround(seconds * 1000);
    return true;
}

// An empty string for a good line, else what is wrong with it.
std::string parseLine(const std::string& line, ScriptedReport* report) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(trim(field));
    // getline yields no field after a final comma, so "1,2,3,4," would count only 4 fields; the
    // empty fifth field is added here and then fails as a state.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    if (fields.size() != 5)
        return "expected 5 fields (seconds,tag_id,station,rssi,state), found " +
               std::to_string(fields.size());
    long long value = 0;
    if (!parseSeconds(fields[0], &report->atMs))
        return "seconds must be a number from 0 to 86400, not '" + fields[0] + "'";
    if (!parseInteger(fields[1], 0, 4294967295LL, value))
        return "tag_id must be 0..4294967295, not '" + fields[1] + "'";
    report->tagId = static_cast<std::uint32_t>(value);
    if (!parseInteger(fields[2], 0, 255, value))
        return "station must be 0..255, not '" + fields[2] + "'";
    report->station = static_cast<std::uint8_t>(value);
    if (!parseInteger(fields[3], -128, 127, value))
        return "rssi must be -128..127, not '" + fields[3] + "'";
    report->rssi = static_cast<std::int8_t>(value);
    if (!parseInteger(fields[4], 0, 255, value))
        return "state must be 0..255, not '" + fields[4] + "'";
    report->state = static_cast<std::uint8_t>(value);
    return "";
}

}  // namespace

bool parseReportScript(const std::string& text, std::vector<ScriptedReport>* reports,
                       std::string* error) {
    reports->clear();
    std::stringstream in(text);
    std::string raw;
    // Counts every raw line, comments and blanks included, so an error names the line as it stands
    // in the file.
    int number = 0;
    bool first = true;
    while (std::getline(in, raw)) {
        ++number;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // The header is skipped only as the first line that is neither blank nor a comment;
        // anywhere later it fails as a data line.
        if (first && line == HEADER) {
            first = false;
            continue;
        }
        first = false;
        ScriptedReport report{};
        std::string problem = parseLine(line, &report);
        if (!problem.empty()) {
            *error = "line " + std::to_string(number) + ": " + problem;
            // No partial result: on any bad line the caller gets an empty list.
            reports->clear();
            return false;
        }
        reports->push_back(report);
    }
    // A stable sort keeps lines of equal time in file order, so two reports at 2.0 s go out as
    // written.
    std::stable_sort(
        reports->begin(), reports->end(),
        [](const ScriptedReport& a, const ScriptedReport& b) { return a.atMs < b.atMs; });
    return true;
}

bool loadReportScript(const std::string& path, std::vector<ScriptedReport>* reports,
                      std::string* error) {
    // Binary mode leaves carriage returns in the text; trim removes them line by line.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the script " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!parseReportScript(text.str(), reports, error)) {
        *error = path + ", " + *error;
        return false;
    }
    return true;
}
