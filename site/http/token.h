// The commands' token: read once from the --token-file, compared in constant time.
#pragma once
#include <string>

namespace site {
namespace http {

// The file's first line without its line end and surrounding blanks; false with `error` when
// the file cannot be read or holds no token.
bool readTokenFile(const std::string& path, std::string* token, std::string* error);

// True when `authorization` is "Bearer " followed by exactly `token`. The time taken depends
// on the lengths only, never on where the texts differ.
bool bearerMatches(const std::string& authorization, const std::string& token);

}  // namespace http
}  // namespace site
