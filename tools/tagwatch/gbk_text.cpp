/*
 * Finds where GBK text can be cut to a byte limit without splitting a two-byte character.
 */
#include "tools/tagwatch/gbk_text.h"

int gbkCutLength(const std::string& gbk, int limit) {
    int size = static_cast<int>(gbk.size());
    int at = 0;
    while (at < size) {
        auto lead = static_cast<unsigned char>(gbk[static_cast<std::size_t>(at)]);
        int width = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
        // Example: "A" followed by one two-byte character, with limit 2. The ASCII byte moves at
        // to 1, then 1 + 2 > 2 stops the walk, giving 1. A lead byte that is the text's last byte
        // also stops the walk, so a dangling lead byte is never counted.
        if (at + width > limit || at + width > size) break;
        at += width;
    }
    return at;
}
