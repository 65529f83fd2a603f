// Text messages arrive in the monitor's code page (GBK). The log shows them readably, in the
// system's own text (UTF-8 on Linux; the ANSI code page on Windows, GBK itself on a Chinese
// system). Bytes that make no character and control characters appear as \xNN.
#pragma once
#include <cstdint>
#include <string>

std::string displayText(const std::uint8_t* bytes, int length);

// Replaces control characters and the backslash by \xNN, so that \xNN always stands for one
// byte.
std::string escapeControls(const std::string& text);
