// Text messages arrive in the monitor's code page (GBK). The log shows them readably: as
// UTF-8 on Linux; on Windows the console already speaks that code page, so the bytes pass
// unchanged. Bytes that cannot be decoded and control characters appear as \xNN.
#pragma once
#include <cstdint>
#include <string>

std::string displayText(const std::uint8_t* bytes, int length);

// Replaces control characters by \xNN; shared by both halves.
std::string escapeControls(const std::string& text);
