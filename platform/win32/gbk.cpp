#include "platform/gbk.h"

#include <windows.h>

#include <vector>

namespace gbk {
namespace {

constexpr UINT GBK_CODE_PAGE = 936;

// The whole of `in`, or nothing: false for bytes that are no character of `from` and for a
// character `to` has no form for (no best-fit look-alikes, no default character).
bool convert(UINT to, UINT from, const std::string& in, std::string* out) {
    if (in.empty()) {
        out->clear();
        return true;
    }
    int length = static_cast<int>(in.size());
    int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), length, nullptr, 0);
    if (wide <= 0) return false;
    std::vector<wchar_t> chars(static_cast<std::size_t>(wide));
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), length, chars.data(), wide);
    // UTF-8 carries every character and refuses the question (a system may run with it as its
    // ANSI code page).
    BOOL lost = FALSE;
    BOOL* lostAt = to == CP_UTF8 ? nullptr : &lost;
    DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int bytes = WideCharToMultiByte(to, flags, chars.data(), wide, nullptr, 0, nullptr, lostAt);
    if (bytes <= 0 || lost) return false;
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(to, flags, chars.data(), wide, &result[0], bytes, nullptr, lostAt);
    if (lost) return false;
    *out = result;
    return true;
}

}  // namespace

// The C runtime builds the command line in the ANSI code page, whatever the console's input
// code page is.
bool fromSystemText(const std::string& text, std::string* gbk) {
    return convert(GBK_CODE_PAGE, GetACP(), text, gbk);
}

bool toSystemText(const std::string& gbk, std::string* text) {
    return convert(GetACP(), GBK_CODE_PAGE, gbk, text);
}

}  // namespace gbk
