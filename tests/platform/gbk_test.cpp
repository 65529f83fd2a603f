// GBK to and from the system's text on both halves. Each expected system text is spelled by the
// system itself (probe::systemText), so the same cases hold for UTF-8 on Linux and for whatever
// ANSI code page a Windows system runs with (the Wine run takes 936 and 1252). GBK bytes are
// written as escapes; u8 literals stay UTF-8 where plain ones would be compiled to GBK.
#include "platform/gbk.h"

#include <gtest/gtest.h>

#include "tests/platform/probe.h"

namespace {

const std::string UNTOUCHED = "untouched";

TEST(Gbk, TextsGbkCarriesGoBothWays) {
    struct Case {
        const char* utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {u8"", ""},
        {u8"ok 123 ~", "ok 123 ~"},
        {u8"请到前台 ok", "\xC7\xEB\xB5\xBD\xC7\xB0\xCC\xA8 ok"},
        {u8"中文·é", "\xD6\xD0\xCE\xC4\xA1\xA4\xA8\xA6"},
        {u8"·é", "\xA1\xA4\xA8\xA6"},  // a Western code page has these too
    };
    int carried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string text, gbk = UNTOUCHED;
        if (probe::systemText(c.utf8, &text)) {
            ++carried;
            EXPECT_TRUE(gbk::fromSystemText(text, &gbk));
            EXPECT_EQ(gbk, c.gbk);
            std::string back = UNTOUCHED;
            EXPECT_TRUE(gbk::toSystemText(c.gbk, &back));
            EXPECT_EQ(back, text);
        } else {
            // A system whose encoding lacks the text (a Western code page) refuses it whole.
            std::string shown = UNTOUCHED;
            EXPECT_FALSE(gbk::toSystemText(c.gbk, &shown));
            EXPECT_EQ(shown, UNTOUCHED);
        }
    }
    EXPECT_GE(carried, 3) << "the system's encoding carries ASCII and a few letters at least";
}

TEST(Gbk, CharactersGbkCannotCarryAreRefused) {
    // An emoji, a Hangul syllable, a Latin letter GBK lacks.
    for (const char* utf8 : {u8"a😀", u8"한", u8"ÿ"}) {
        SCOPED_TRACE(utf8);
        std::string text;
        if (!probe::systemText(utf8, &text)) continue;  // the system cannot even say it
        std::string gbk = UNTOUCHED;
        EXPECT_FALSE(gbk::fromSystemText(text, &gbk));
        EXPECT_EQ(gbk, UNTOUCHED);
    }
}

TEST(Gbk, InvalidInputIsRefusedWhole) {
    // Half a character (as a cut at a byte count leaves it), alone and after a whole one, and a
    // byte that starts no GBK character.
    for (const std::string& bytes : {std::string("\xD6"), std::string("\xD6\xD0\xCE"),
                                     std::string("a\xFF"
                                                 "b")}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        std::string text = UNTOUCHED;
        EXPECT_FALSE(gbk::toSystemText(bytes, &text));
        EXPECT_EQ(text, UNTOUCHED);
    }
    // A lone lead byte is cut UTF-8 and cut GBK alike (and a letter GBK lacks where a Western
    // code page reads it).
    std::string gbk = UNTOUCHED;
    EXPECT_FALSE(gbk::fromSystemText("\xC3", &gbk));
    EXPECT_EQ(gbk, UNTOUCHED);
}

}  // namespace
