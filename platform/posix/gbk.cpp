#include "platform/gbk.h"

#include <iconv.h>

namespace gbk {
namespace {

// The whole of `in`, or nothing: false for an invalid or cut sequence and for a character the
// target has no form for (glibc's iconv refuses those without //TRANSLIT).
bool convert(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string source = in;
    // Between GBK and UTF-8 a character grows at most from two bytes to three.
    std::string result(source.size() * 2 + 4, '\0');
    char* inAt = &source[0];
    std::size_t inLeft = source.size();
    char* outAt = &result[0];
    std::size_t outLeft = result.size();
    std::size_t converted = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    result.resize(result.size() - outLeft);
    *out = result;
    return true;
}

}  // namespace

bool fromSystemText(const std::string& text, std::string* gbk) {
    return convert("GBK", "UTF-8", text, gbk);
}

bool toSystemText(const std::string& gbk, std::string* text) {
    return convert("UTF-8", "GBK", gbk, text);
}

}  // namespace gbk
