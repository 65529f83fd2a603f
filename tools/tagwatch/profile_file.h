// Reading and writing the calibration profile's file. The Linux build reads and writes it with
// the JSON library; the Windows console build finds none, so it refuses both with a clear
// message (and watch and serve there keep the monitor's distances).
#pragma once
#include <string>

#include "site/profile/profile.h"

// False with `why` where this build cannot read or write profiles.
bool profileFilesSupported(std::string* why);
// The checked profile of the file `path`; false with `error` naming the file.
bool loadProfile(const std::string& path, site::Profile* profile, std::string* error);
// Writes the profile whole or not at all (a new file renamed over the old one).
bool saveProfile(const std::string& path, const site::Profile& profile, std::string* error);
