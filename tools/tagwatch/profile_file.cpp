// The profile's file on the Linux build.
#include "tools/tagwatch/profile_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "site/profile/profile_json.h"

// Always true here, and `why` is left untouched, so it means nothing after a true answer.
bool profileFilesSupported(std::string* why) {
    (void)why;
    return true;
}

bool loadProfile(const std::string& path, site::Profile* profile, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the profile " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // The parser's own message is kept behind the path, so the error names both the file and the
    // fault.
    if (!site::parseProfileJson(text.str(), profile, error)) {
        *error = "the profile " + path + ": " + *error;
        return false;
    }
    return true;
}

bool saveProfile(const std::string& path, const site::Profile& profile, std::string* error) {
    // The text goes to a sibling file first and is renamed over `path` only once it is fully
    // written and closed. On any failure the sibling is removed and `path` is left as it was.
    std::string partial = path + ".new";
    std::string text = site::profileJson(profile);
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // A failed close counts as a failed write, since buffered bytes may only be written then.
    if (out && std::fclose(out) != 0) written = false;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        *error = "cannot write the profile " + path;
        return false;
    }
    return true;
}
