/*
 * Converts command-line text from the ANSI code page to GBK (code page 936) by way of UTF-16. Each
 * of the two steps runs twice: once to size the buffer, once to convert.
 */
#include <windows.h>

#include <vector>

#include "tools/tagwatch/gbk_text.h"

namespace {

constexpr UINT GBK_CODE_PAGE = 936;

}  // namespace

bool toGbk(const std::string& text, std::string* gbk) {
    // Both conversion functions return 0 for zero-length input, which the checks below would read
    // as failure, so empty text is handled first.
    if (text.empty()) {
        gbk->clear();
        return true;
    }
    // The C runtime builds argv in the ANSI code page, whatever the console's input page was.
    int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
    // MB_ERR_INVALID_CHARS makes bytes that are not valid in the ANSI page fail here with 0,
    // instead of turning into replacement characters.
    if (wide <= 0) return false;
    std::vector<wchar_t> chars(static_cast<std::size_t>(wide));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        chars.data(), wide);
    BOOL lost = FALSE;
    // WC_NO_BEST_FIT_CHARS prevents lookalike substitutions. A character with no GBK form gets the
    // default character instead and sets lost, which fails the conversion.
    int bytes = WideCharToMultiByte(GBK_CODE_PAGE, WC_NO_BEST_FIT_CHARS, chars.data(), wide,
                                    nullptr, 0, nullptr, &lost);
    if (bytes <= 0 || lost) return false;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(GBK_CODE_PAGE, WC_NO_BEST_FIT_CHARS, chars.data(), wide, &out[0], bytes,
                        nullptr, &lost);
    // lost is checked again after the real conversion pass as well.
    if (lost) return false;
    *gbk = out;
    return true;
}
