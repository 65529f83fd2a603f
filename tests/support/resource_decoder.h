// Decodes the kinds of compiled resources a test checks: extended dialog templates, string
// tables and icon groups, taken from a resource file (.res, as windres -O res writes it) or
// from an executable (tests/monitor/resource_file.h). Every read is bounded by the bytes at
// hand, so damaged data gives an error, not a crash. Portable: the bytes are the same on every
// system.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace res {

constexpr std::uint16_t TYPE_ICON_GROUP = 14;
constexpr std::uint16_t TYPE_DIALOG = 5;
constexpr std::uint16_t TYPE_STRING = 6;

// A resource type or name: a number, or a text (kept as UTF-8).
struct Id {
    bool isNumber = true;
    std::uint16_t number = 0;
    std::string name;
};

struct Resource {
    Id type;
    Id name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

// All entries of the file, in file order, without the empty entry that starts it.
bool readFile(const std::string& path, std::vector<Resource>& resources, std::string& error);

// The resource with this numeric type and name, or null.
const Resource* find(const std::vector<Resource>& resources, std::uint16_t type,
                     std::uint16_t name);

struct DialogItem {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int32_t id = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    // Class names do not depend on case, and a template may hold a predefined class by number
    // or by name: both come back as the name in capitals ("BUTTON", "STATIC", ...).
    std::string className;
    std::string text;
};

struct Dialog {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    std::string menu;
    std::string className;
    std::string caption;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 0;
    std::string font;
    std::vector<DialogItem> items;
};

// An extended dialog template (DIALOGEX); texts come back as UTF-8.
bool decodeDialog(const std::vector<std::uint8_t>& data, Dialog& dialog, std::string& error);

// Strings come sixteen to a block; block n holds ids 16 (n - 1) to 16 n - 1.
constexpr std::uint16_t stringBlock(std::uint16_t id) {
    return static_cast<std::uint16_t>(id / 16 + 1);
}
// String `id` out of the bytes of the block that holds it; false if it is empty or missing.
bool decodeString(const std::vector<std::uint8_t>& block, std::uint16_t id, std::string& text);
// String `id` from the string table block that holds it; false if there is none.
bool findString(const std::vector<Resource>& resources, std::uint16_t id, std::string& text,
                std::uint16_t& language);

struct IconImage {
    int width = 0;
    int height = 0;
    int bitCount = 0;
};

bool decodeIconGroup(const std::vector<std::uint8_t>& data, std::vector<IconImage>& images,
                     std::string& error);

}  // namespace res
