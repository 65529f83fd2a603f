#include "tools/tagwatch/gbk_text.h"

#include <gtest/gtest.h>

namespace {

// Literals are compiled to GBK: "汉" is the two bytes 0xBA 0xBA.
TEST(GbkCut, NeverSplitsADoubleByteCharacter) {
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
        {std::string("\x81", 1), 5, 0},  // a lead byte with nothing after it is no character
        {std::string(54, 'x') + "汉" + std::string(60, 'y'), 55, 54},
    };
    for (const Case& c : cases) EXPECT_EQ(gbkCutLength(c.text, c.limit), c.length) << c.text;
}

}  // namespace
