#include <gtest/gtest.h>

#include "tools/tagwatch/gbk_text.h"

namespace {

TEST(GbkFromUtf8, ConvertsOrRefuses) {
    std::string gbk;
    // u8 literals stay UTF-8; plain ones are compiled to GBK.
    ASSERT_TRUE(toGbk(reinterpret_cast<const char*>(u8"请到前台 ok"), &gbk));
    EXPECT_EQ(gbk, "请到前台 ok");
    ASSERT_TRUE(toGbk("", &gbk));
    EXPECT_EQ(gbk, "");
    EXPECT_FALSE(toGbk("\xC3", &gbk)) << "a cut UTF-8 sequence";
    EXPECT_FALSE(toGbk("\xF0\x9F\x98\x80", &gbk)) << "an emoji has no GBK form";
}

}  // namespace
