// Text messages arrive as GBK; on Linux the log shows them as UTF-8. (Byte escapes keep the
// literals out of the compiler's GBK conversion.)
#include <gtest/gtest.h>

#include "tools/readersim/text_decode.h"

namespace {

std::string shown(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> text(bytes);
    return displayText(text.data(), static_cast<int>(text.size()));
}

}  // namespace

TEST(TextDecodeTest, GbkBecomesUtf8AndWhatCannotBeDecodedIsEscaped) {
    // "zhong wen" in GBK, then in UTF-8.
    EXPECT_EQ(shown({0xD6, 0xD0, 0xCE, 0xC4}), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(shown({'o', 'k', 0xD6, 0xD0}), "ok\xE4\xB8\xAD");
    // A text cut after the first byte of a character, as a 110-byte cut can leave it.
    EXPECT_EQ(shown({0xD6, 0xD0, 0xCE}), "\xE4\xB8\xAD\\xCE");
    // A byte that starts no GBK character, amid valid text.
    EXPECT_EQ(shown({'a', 0xFF, 'b'}), "a\\xFFb");
    EXPECT_EQ(shown({'a', 0x07, '\\'}), "a\\x07\\x5C");
    EXPECT_EQ(shown({}), "");
}
