// The text of a text message as the reader wants it: GBK, at most a given number of bytes,
// never cut inside a character.
#pragma once
#include <string>

// The operator's text in GBK: from UTF-8 on Linux (iconv), from the ANSI code page in which the
// Windows C runtime hands over the command line there. False when the text is not valid in its
// encoding or holds a character that GBK cannot carry.
bool toGbk(const std::string& text, std::string* gbk);

// The length of the longest start of `gbk` that has at most `limit` bytes and ends between two
// characters (a lead byte 0x81..0xFE takes the byte after it along).
int gbkCutLength(const std::string& gbk, int limit);
