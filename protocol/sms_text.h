// How much of a GBK text one text message carries: a fact of the reader's text message, shared
// by its encoder and by every program that prepares a text for it.
#pragma once
#include <cstdint>

// Of the `length` bytes of a GBK text, the number that go into a text field of `limit` bytes:
// all of them when they fit; otherwise the longest start that ends between two characters (a
// lead byte 0x81..0xFE takes the byte after it along), so no character loses its second byte.
inline int smsTextLength(const std::uint8_t* text, int length, int limit) {
    if (length <= limit) return length;
    int end = 0;
    while (end < limit) {
        int width = text[end] >= 0x81 && text[end] <= 0xFE ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return end;
}
