// The Windows console build has no JSON library: profiles belong to the site's Linux service.
#include "tools/tagwatch/profile_file.h"

namespace {

const char* const REFUSAL =
    "calibration profiles are read and written by the Linux build of tagwatch only (this "
    "Windows console build has no JSON library); fit and serve the profile there";

}  // namespace

bool profileFilesSupported(std::string* why) {
    *why = REFUSAL;
    return false;
}

bool loadProfile(const std::string& path, site::Profile* profile, std::string* error) {
    (void)path;
    (void)profile;
    *error = REFUSAL;
    return false;
}

bool saveProfile(const std::string& path, const site::Profile& profile, std::string* error) {
    (void)path;
    (void)profile;
    *error = REFUSAL;
    return false;
}
