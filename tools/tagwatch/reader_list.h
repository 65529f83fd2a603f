// The readers a site follows, each given as NAME=ADDR (or ADDR alone, named by its address).
// Every output line and link message names its reader, so names are short words that need no
// quoting anywhere: letters, digits, '-' and '_'.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int READERS_MAX = 64;
constexpr std::size_t READER_NAME_MAX = 32;

struct SiteReader {
    std::string name;
    std::string address;  // dotted, as given
    std::uint32_t ip;     // host order
};

// One --reader value; false with `error` saying what is wrong with it.
bool parseReaderOption(const std::string& text, SiteReader* reader, std::string* error);
// The whole list: at least one reader, at most READERS_MAX, no name or address twice.
bool checkReaderList(const std::vector<SiteReader>& readers, std::string* error);
