// A schedule of tag reports played exactly, so an end-to-end test knows which reports went out
// and when: one CSV line per report, "seconds,tag_id,station,rssi,state", the seconds counted
// from the moment the reader starts reporting to its first client. Lines starting with # are
// comments; a first line that is the header itself is skipped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ScriptedReport {
    std::int64_t atMs;
    std::uint32_t tagId;
    std::uint8_t station;
    std::int8_t rssi;
    std::uint8_t state;  // its extra-byte count (bits 5..7) says how many zero bytes follow
};

// Parses the whole script before anything is sent. On a bad line, false with `error` naming
// the line ("line 7: rssi must be -128..127"). The reports come out in time order; reports of
// the same time keep the order of their lines.
bool parseReportScript(const std::string& text, std::vector<ScriptedReport>* reports,
                       std::string* error);
// The same from a file; a file that cannot be read is an error naming it.
bool loadReportScript(const std::string& path, std::vector<ScriptedReport>* reports,
                      std::string* error);
