#include "tools/readersim/text_decode.h"

#include <cstdio>

#include "platform/gbk.h"

namespace {

std::string escaped(unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    return escape;
}

}  // namespace

std::string escapeControls(const std::string& text) {
    std::string shown;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\')
            shown += escaped(byte);
        else
            shown += c;
    }
    return shown;
}

std::string displayText(const std::uint8_t* bytes, int length) {
    std::string gbkText(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    std::string text;
    if (gbk::toSystemText(gbkText, &text)) return escapeControls(text);
    // An invalid or cut-off character (a text cut at 110 bytes can end in half a character):
    // character by character, two bytes or one, and a byte that makes none becomes \xNN.
    std::string shown;
    for (std::size_t at = 0; at < gbkText.size();) {
        std::size_t width = 2;
        while (width > 0 && !(at + width <= gbkText.size() &&
                              gbk::toSystemText(gbkText.substr(at, width), &text)))
            --width;
        if (width == 0) {
            shown += escaped(static_cast<unsigned char>(gbkText[at++]));
            continue;
        }
        shown += escapeControls(text);
        at += width;
    }
    return shown;
}
