#include <iconv.h>

#include <cstdio>

#include "tools/readersim/text_decode.h"

std::string displayText(const std::uint8_t* bytes, int length) {
    std::string shown;
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return escapeControls(
            std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = static_cast<std::size_t>(length);
    while (inLeft > 0) {
        char decoded[512];
        char* out = decoded;
        std::size_t outLeft = sizeof decoded;
        std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        shown += escapeControls(std::string(decoded, static_cast<std::size_t>(out - decoded)));
        if (result == static_cast<std::size_t>(-1) && out == decoded && inLeft > 0) {
            // An invalid or cut-off character (a text cut at 110 bytes can end in half a
            // character): show the byte and go on with the next.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*in));
            shown += escape;
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return shown;
}
