/*
 * Passes the bytes through unconverted, escaping controls and backslashes as \xNN.
 */
#include "tools/readersim/text_decode.h"

std::string displayText(const std::uint8_t* bytes, int length) {
    return escapeControls(
        std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
}
