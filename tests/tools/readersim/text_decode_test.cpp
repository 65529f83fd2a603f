// Text messages arrive as GBK; the log shows them in the system's own text (UTF-8 on Linux, the
// ANSI code page on Windows: the platform's GBK contract holds the conversion itself). Byte
// escapes keep the literals out of the compiler's GBK conversion.
#include "tools/readersim/text_decode.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace {

std::string shown(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> text(bytes);
    return displayText(text.data(), static_cast<int>(text.size()));
}

// Whole GBK characters as the system spells them.
std::string spelled(const std::string& gbk) {
    std::string text;
    EXPECT_TRUE(gbk::toSystemText(gbk, &text));
    return text;
}

}  // namespace

TEST(TextDecodeTest, GbkIsShownInTheSystemsTextAndWhatCannotBeDecodedIsEscaped) {
    // "zhong wen".
    EXPECT_EQ(shown({0xD6, 0xD0, 0xCE, 0xC4}), spelled("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(shown({'o', 'k', 0xD6, 0xD0}), "ok" + spelled("\xD6\xD0"));
    // A text cut after the first byte of a character, as a 110-byte cut can leave it.
    EXPECT_EQ(shown({0xD6, 0xD0, 0xCE}), spelled("\xD6\xD0") + "\\xCE");
    // A byte that starts no GBK character, amid valid text.
    EXPECT_EQ(shown({'a', 0xFF, 'b'}), "a\\xFFb");
    EXPECT_EQ(shown({0xFF, 0xD6, 0xD0, 0x07}), "\\xFF" + spelled("\xD6\xD0") + "\\x07");
    EXPECT_EQ(shown({'a', 0x07, '\\'}), "a\\x07\\x5C");
    EXPECT_EQ(shown({}), "");
}
