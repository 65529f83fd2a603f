/*
 * Reads the command token from the first line of a file and checks an Authorization header against
 * it by touching every byte of the header, whatever its content.
 */
#include "site/http/token.h"

#include <fstream>

namespace site {
namespace http {

bool readTokenFile(const std::string& path, std::string* token, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        *error = "--token-file: cannot read " + path;
        return false;
    }
    // Trimming '\r' too lets a file saved with CRLF line ends give the same token.
    const char* blanks = " \t\r\n";
    std::size_t start = line.find_first_not_of(blanks);
    std::size_t end = line.find_last_not_of(blanks);
    if (start == std::string::npos) {
        *error = "--token-file: " + path + " holds no token on its first line";
        return false;
    }
    *token = line.substr(start, end - start + 1);
    return true;
}

bool bearerMatches(const std::string& authorization, const std::string& token) {
    static const std::string scheme = "Bearer ";
    // An empty token never matches, and a length mismatch is settled before any byte is compared.
    if (token.empty() || authorization.size() != scheme.size() + token.size()) return false;
    unsigned difference = 0;
    for (std::size_t k = 0; k < authorization.size(); ++k) {
        char expected = k < scheme.size() ? scheme[k] : token[k - scheme.size()];
        // OR-ing each byte's XOR keeps going past a difference, so the loop always runs the full
        // length.
        difference |= static_cast<unsigned char>(authorization[k] ^ expected);
    }
    return difference == 0;
}

}  // namespace http
}  // namespace site
