// The readers of a site as the command line names them.
#include "tools/tagwatch/reader_list.h"

#include <gtest/gtest.h>

namespace {

TEST(ReaderListTest, NameEqualsAddressOrAddressAlone) {
    const struct {
        const char* text;
        const char* name;
        const char* address;
    } good[] = {
        {"north=127.0.0.1", "north", "127.0.0.1"},
        {"Gate_3-b=127.1.2.3", "Gate_3-b", "127.1.2.3"},
        {"127.0.0.2", "127.0.0.2", "127.0.0.2"},
        {"12345678901234567890123456789012=127.0.0.1", "12345678901234567890123456789012",
         "127.0.0.1"},
    };
    for (const auto& c : good) {
        SiteReader reader;
        std::string error;
        ASSERT_TRUE(parseReaderOption(c.text, &reader, &error)) << c.text << ": " << error;
        EXPECT_EQ(reader.name, c.name);
        EXPECT_EQ(reader.address, c.address);
    }
    const char* bad[] = {
        "=127.0.0.1",
        "no rth=127.0.0.1",
        "n\xC3\xB6rth=127.0.0.1",
        "a.b=127.0.0.1",
        "north=",
        "north=localhost",
        "north=127.0.0",
        "north=127.0.0.256",
        "a=b=127.0.0.1",
        "",
        "123456789012345678901234567890123=127.0.0.1",
        "north=0.0.0.0",
    };
    for (const char* text : bad) {
        SiteReader reader;
        std::string error;
        EXPECT_FALSE(parseReaderOption(text, &reader, &error)) << text;
        // rfind starting at position 0 matches only a prefix, so every refusal must begin with
        // "--reader: bad ".
        EXPECT_EQ(error.rfind("--reader: bad ", 0), 0u) << text << ": " << error;
    }
}

TEST(ReaderListTest, NamesAndAddressesAreUniqueAndAtMost64) {
    // The list lambda parses each text and fails the test if any one is refused, so
    // checkReaderList only ever sees well-formed readers.
    auto list = [](std::vector<std::string> texts) {
        std::vector<SiteReader> readers;
        for (const std::string& text : texts) {
            SiteReader reader;
            std::string error;
            EXPECT_TRUE(parseReaderOption(text, &reader, &error)) << text;
            readers.push_back(reader);
        }
        return readers;
    };
    std::string error;
    EXPECT_TRUE(checkReaderList(list({"a=127.0.0.1", "b=127.0.0.2"}), &error)) << error;
    EXPECT_FALSE(checkReaderList(list({"a=127.0.0.1", "a=127.0.0.2"}), &error));
    EXPECT_EQ(error, "--reader: the name 'a' is given twice");
    EXPECT_FALSE(checkReaderList(list({"a=127.0.0.1", "b=127.000.0.1"}), &error));
    EXPECT_EQ(error, "--reader: the address 127.000.0.1 is given twice (a and b)");
    // An empty list is refused.
    EXPECT_FALSE(checkReaderList({}, &error));

    std::vector<std::string> many;
    for (int k = 1; k <= 65; ++k)
        many.push_back("r" + std::to_string(k) + "=127.0.1." + std::to_string(k));
    std::vector<SiteReader> readers = list(many);
    EXPECT_FALSE(checkReaderList(readers, &error));
    EXPECT_EQ(error, "--reader: at most 64 readers, not 65");
    readers.pop_back();
    EXPECT_TRUE(checkReaderList(readers, &error)) << error;
}

}  // namespace
