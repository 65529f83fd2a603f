/*
 * Writes a profile as JSON and reads it back. profileJson writes a "places" array with a fixed
 * field order and rounded values. parseProfileJson parses without exceptions and reads each entry
 * with readEntry, whose field readers stop at the first missing or mistyped field. It then runs
 * checkProfile over the whole result, and the caller's profile is replaced only when every step
 * passes.
 */
#include "site/profile/profile_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace site {

namespace {

// Divided back, not multiplied by a step, so the file shows -40.23 rather than the double next
// to it.
double rounded(double value, double scale) {
    // With scale 100, -40.2345 becomes round(-4023.45) = -4023, then -40.23.
    return std::round(value * scale) / scale;
}

// A number field of an entry; false with `why` when absent or not a number.
bool numberField(const nlohmann::json& entry, const char* name, double* value, std::string* why) {
    auto found = entry.find(name);
    // is_number accepts integers and floats alike, so "exponent": 2 reads as 2.0.
    if (found == entry.end() || !found->is_number()) {
        *why = std::string(name) + " must be a number";
        return false;
    }
    *value = found->get<double>();
    return true;
}

bool wholeField(const nlohmann::json& entry, const char* name, bool optional, std::int32_t* value,
                std::string* why) {
    auto found = entry.find(name);
    // An absent optional field leaves the value unchanged, which is 0 for a freshly made
    // PlaceCurve.
    if (found == entry.end() && optional) return true;
    // The ±2e9 bounds keep the value inside int32 before the conversion below. A number written as
    // 3.0 parses as a float and fails is_number_integer.
    if (found == entry.end() || !found->is_number_integer() || found->get<double>() < -2e9 ||
        found->get<double>() > 2e9) {
        *why = std::string(name) + " must be a whole number";
        return false;
    }
    *value = found->get<std::int32_t>();
    return true;
}

bool readEntry(const nlohmann::json& entry, PlaceCurve* curve, std::string* why) {
    if (!entry.is_object()) {
        *why = "not an object";
        return false;
    }
    auto reader = entry.find("reader");
    if (reader == entry.end() || !reader->is_string()) {
        *why = "reader must be a text";
        return false;
    }
    curve->reader = reader->get<std::string>();
    // && evaluates left to right, so `why` names the first failing field; keys not read here are
    // ignored.
    return wholeField(entry, "station", false, &curve->station, why) &&
           numberField(entry, "rssi_1m", &curve->rssi1m, why) &&
           numberField(entry, "exponent", &curve->exponent, why) &&
           numberField(entry, "spread_db", &curve->spreadDb, why) &&
           wholeField(entry, "samples", true, &curve->samples, why) &&
           wholeField(entry, "distances", true, &curve->distances, why);
}

}  // namespace

std::string profileJson(const Profile& profile) {
    // ordered_json keeps keys in insertion order, so files list the fields in the order written
    // here.
    nlohmann::ordered_json places = nlohmann::ordered_json::array();
    for (const PlaceCurve& c : profile.places)
        places.push_back(nlohmann::ordered_json{{"reader", c.reader},
                                                {"station", c.station},
                                                {"rssi_1m", rounded(c.rssi1m, 100)},
                                                {"exponent", rounded(c.exponent, 1000)},
                                                {"spread_db", rounded(c.spreadDb, 100)},
                                                {"samples", c.samples},
                                                {"distances", c.distances}});
    return nlohmann::ordered_json{{"places", places}}.dump(2) + "\n";
}

bool parseProfileJson(const std::string& text, Profile* profile, std::string* error) {
    // With exceptions turned off, invalid text gives a discarded value instead of throwing.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        *error = "not valid JSON";
        return false;
    }
    // A document that is not an object is mapped to end(), so it gets the same message as a
    // missing array.
    auto places = document.is_object() ? document.find("places") : document.end();
    if (places == document.end() || !places->is_array()) {
        *error = "expected an object with a \"places\" array";
        return false;
    }
    // Entries are collected in a local profile so that a failure part way through leaves the
    // caller's profile untouched.
    Profile read;
    for (std::size_t k = 0; k < places->size(); ++k) {
        PlaceCurve curve;
        std::string why;
        if (!readEntry((*places)[k], &curve, &why)) {
            *error = "place " + std::to_string(k + 1) + ": " + why;
            return false;
        }
        read.places.push_back(curve);
    }
    // checkProfile counts entries from 1, as the messages above do, so both kinds of error name
    // the same entry.
    if (!checkProfile(read, error)) return false;
    *profile = read;
    return true;
}

}  // namespace site
