#include "protocol/sms_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Literals are compiled to GBK: "汉" is the two bytes 0xBA 0xBA.
TEST(SmsText, ACutNeverSplitsADoubleByteCharacter) {
    struct Case {
        std::string text;
        int limit;
        int length;
    };
    const Case cases[] = {
        {"abc", 109, 3},
        {"abc", 2, 2},
        {"a汉", 2, 1},  // the lead byte alone would be cut from its second byte
        {"a汉", 3, 3},
        {"汉汉", 3, 2},
        {"", 5, 0},
        {std::string(54, 'x') + "汉" + std::string(60, 'y'), 55, 54},
        {std::string(108, 'x') + "汉汉", 110, 110},
        {std::string(109, 'x') + "汉", 110, 109},
        // A text that fits goes as given, even one that ends in half a character.
        {std::string("\x81", 1), 5, 1},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text.data());
        EXPECT_EQ(smsTextLength(bytes, static_cast<int>(c.text.size()), c.limit), c.length)
            << c.text;
    }
}

}  // namespace
