// The profile file: a small JSON document,
// {"places": [{"reader": ..., "station": ..., "rssi_1m": ..., "exponent": ..., "spread_db": ...,
// "samples": ..., "distances": ...}]}, written by `calibrate fit` and read by watch and serve.
// Built and read with a JSON library; the Linux service's only (the Windows console build does
// not find one).
#pragma once
#include <string>

#include "site/profile/profile.h"

namespace site {

// The document with its line end; values rounded to what a survey can tell.
std::string profileJson(const Profile& profile);

// The profile of a document, checked (checkProfile); false with `error` saying what is wrong
// and where. `samples` and `distances` may be left out of a hand-written entry.
bool parseProfileJson(const std::string& text, Profile* profile, std::string* error);

}  // namespace site
