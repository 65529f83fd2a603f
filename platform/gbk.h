// GBK, the code page of the reader's text messages and of the Windows programs, from and to the
// system's own text: the encoding in which a console program gets its command line and writes
// to its console. That is UTF-8 on Linux (converted with iconv) and the ANSI code page on
// Windows (936, GBK itself, on a Chinese system).
#pragma once
#include <string>

namespace gbk {

// False, leaving `*gbk` as it was, when `text` is not valid in the system's encoding or holds a
// character that GBK cannot carry.
bool fromSystemText(const std::string& text, std::string* gbk);

// False, leaving `*text` as it was, when `gbk` holds bytes that make no GBK character (a text cut
// inside a character, a stray byte) or a character the system's encoding cannot carry.
bool toSystemText(const std::string& gbk, std::string* text);

}  // namespace gbk
