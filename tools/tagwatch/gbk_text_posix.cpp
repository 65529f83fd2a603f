/*
 * Converts UTF-8 text to GBK with a single iconv call. It fails rather than substitutes when a
 * sequence is invalid, incomplete or has no GBK form.
 */
#include <errno.h>
#include <iconv.h>

#include "tools/tagwatch/gbk_text.h"

bool toGbk(const std::string& text, std::string* gbk) {
    iconv_t converter = iconv_open("GBK", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv advances a non-const input pointer, hence the copy.
    std::string in = text;
    // GBK never takes more bytes than UTF-8 for the same character.
    std::string out(in.size() + 1, '\0');
    char* inAt = &in[0];
    std::size_t inLeft = in.size();
    // The one spare byte allocated for out keeps it non-empty, so &out[0] is valid even for empty
    // text.
    char* outAt = &out[0];
    std::size_t outLeft = out.size();
    std::size_t result = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    // A result of (size_t)-1 reports an invalid or incomplete sequence or a full buffer. Input
    // left over is also treated as failure.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // outLeft counts the unused tail, so this keeps only the bytes iconv wrote.
    out.resize(out.size() - outLeft);
    *gbk = out;
    return true;
}
