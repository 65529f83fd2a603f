/*
 * Reads a compiled resource file into memory and decodes dialog, string and icon-group data from
 * it. Every read goes through Cursor, a little-endian reader bounded by a start and end offset.
 * Once a read fails it stays failed, so each decoder reads its whole layout and checks ok() once
 * at the end. readFile splits the file into Resource entries. find picks one entry by numeric type
 * and name. The decode functions then turn that entry's data bytes into structs.
 */
#include "tests/support/resource_decoder.h"

#include <fstream>
#include <iterator>

namespace res {
namespace {

// Little-endian reads that never pass the end; the first failed read makes `ok` false and
// every later read return 0.
class Cursor {
  public:
    Cursor(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end)
        : bytes_(bytes), start_(start), pos_(start), end_(end) {}

    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }

    // Callers pass at most 4, so the value fits in 32 bits. Bytes are joined lowest first, so 34
    // 12 gives 0x1234. The test is written as end_ - pos_ because pos_ never passes end_, so the
    // subtraction cannot wrap.
    std::uint32_t read(int size) {
        if (!ok_ || end_ - pos_ < static_cast<std::size_t>(size)) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int k = 0; k < size; ++k) value |= std::uint32_t{bytes_[pos_ + k]} << (8 * k);
        pos_ += size;
        return value;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(read(1)); }
    std::uint16_t word() { return static_cast<std::uint16_t>(read(2)); }
    std::uint32_t dword() { return read(4); }
    std::int16_t coordinate() { return static_cast<std::int16_t>(word()); }

    // Skips to the next multiple of four bytes from the start of the record.
    void align() {
        // The offset is measured from start_, not from zero. With a record at 100 and pos_ at 122,
        // the offset is 22 % 4 = 2, so 2 bytes are skipped and pos_ becomes 124.
        std::size_t offset = (pos_ - start_) % 4;
        if (offset != 0) skip(4 - offset);
    }
    void skip(std::size_t count) {
        if (!ok_ || end_ - pos_ < count) {
            ok_ = false;
            return;
        }
        pos_ += count;
    }

    // A zero-terminated UTF-16 text, returned as UTF-8.
    std::string text() {
        std::u16string units;
        // The loop ends at the terminating zero or at the first failed read. On failure the units
        // read so far are kept and converted.
        for (std::uint16_t unit = word(); ok_ && unit != 0; unit = word()) units.push_back(unit);
        return utf8(units);
    }

    static std::string utf8(const std::u16string& units) {
        std::string out;
        for (std::size_t k = 0; k < units.size(); ++k) {
            std::uint32_t c = units[k];
            // A high surrogate followed by a low one becomes one code point. For example, 0xD83D,
            // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is encoded as four
            // bytes. A lone surrogate is encoded as a three-byte value on its own.
            if (c >= 0xD800 && c < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                units[k + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++k] - 0xDC00);
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | c >> 6);
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | c >> 12);
                out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | c >> 18);
                out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
                out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t start_;
    std::size_t pos_;
    std::size_t end_;
    bool ok_ = true;
};

// In a resource header a type or name is 0xFFFF and a number, or a text.
Id headerId(Cursor& cursor) {
    Id id;
    // A copy shares the same bytes but has its own position, so the marker can be checked without
    // moving the real cursor.
    Cursor peek = cursor;
    if (peek.word() == 0xFFFF) {
        cursor.word();
        id.number = cursor.word();
    } else {
        id.isNumber = false;
        id.name = cursor.text();
    }
    return id;
}

// In a dialog template a menu, class or text is 0 (none), 0xFFFF and a number, or a text.
std::string templateField(Cursor& cursor) {
    static const char* const PREDEFINED[] = {"BUTTON",  "EDIT",      "STATIC",
                                             "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    Cursor peek = cursor;
    std::uint16_t first = peek.word();
    if (first == 0) {
        cursor.word();
        return "";
    }
    if (first != 0xFFFF) return cursor.text();
    cursor.word();
    std::uint16_t number = cursor.word();
    // Numbers 0x80 to 0x85 map in order onto PREDEFINED, so 0x82 gives "STATIC". Any other number
    // comes back as "#" and the number.
    if (number >= 0x80 && number <= 0x85) return PREDEFINED[number - 0x80];
    return "#" + std::to_string(number);
}

}  // namespace

bool readFile(const std::string& path, std::vector<Resource>& resources, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    // On failure the entries gathered before the damaged one stay in `resources`.
    resources.clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
        Cursor cursor(bytes, at, bytes.size());
        std::uint32_t dataSize = cursor.dword();
        std::uint32_t headerSize = cursor.dword();
        Resource resource;
        resource.type = headerId(cursor);
        resource.name = headerId(cursor);
        cursor.align();
        cursor.dword();  // data version
        cursor.word();   // memory flags
        resource.language = cursor.word();
        // Because || short-circuits, the second subtraction is only evaluated once headerSize
        // fits, so it cannot wrap.
        if (!cursor.ok() || headerSize > bytes.size() - at ||
            dataSize > bytes.size() - at - headerSize) {
            error = "damaged entry at offset " + std::to_string(at);
            return false;
        }
        auto data = bytes.begin() + static_cast<std::ptrdiff_t>(at + headerSize);
        resource.data.assign(data, data + dataSize);
        // The file starts with an empty entry that only marks it as 32-bit.
        bool marker = dataSize == 0 && resource.type.isNumber && resource.type.number == 0;
        if (!marker) resources.push_back(resource);
        // Each entry is padded to four bytes. A 32-byte header with 5 data bytes moves `at` by (37
        // + 3) & ~3 = 40, which keeps every record start aligned for Cursor::align.
        at += (headerSize + dataSize + 3) & ~std::size_t{3};
    }
    return true;
}

const Resource* find(const std::vector<Resource>& resources, std::uint16_t type,
                     std::uint16_t name) {
    // Returns the first match in file order. Entries whose type or name is a text never match.
    for (const Resource& resource : resources)
        if (resource.type.isNumber && resource.type.number == type && resource.name.isNumber &&
            resource.name.number == name)
            return &resource;
    return nullptr;
}

bool decodeDialog(const std::vector<std::uint8_t>& data, Dialog& dialog, std::string& error) {
    constexpr std::uint32_t DS_SETFONT = 0x40;
    Cursor cursor(data, 0, data.size());
    // An extended template starts with version 1 and then 0xFFFF. || stops at the first word that
    // differs.
    if (cursor.word() != 1 || cursor.word() != 0xFFFF) {
        error = "not an extended dialog template";
        return false;
    }
    dialog = Dialog{};
    cursor.dword();  // help id
    dialog.exStyle = cursor.dword();
    dialog.style = cursor.dword();
    int count = cursor.word();
    dialog.x = cursor.coordinate();
    dialog.y = cursor.coordinate();
    dialog.width = cursor.coordinate();
    dialog.height = cursor.coordinate();
    dialog.menu = templateField(cursor);
    dialog.className = templateField(cursor);
    dialog.caption = cursor.text();
    // The font fields are present only when the style has DS_SETFONT. Reading them otherwise would
    // shift every later field.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = cursor.word();
        dialog.weight = cursor.word();
        dialog.italic = cursor.byte();
        dialog.charset = cursor.byte();
        dialog.font = cursor.text();
    }
    // The loop stops as soon as a read fails, and the check after it reports that.
    for (int k = 0; k < count && cursor.ok(); ++k) {
        // Each item starts on a four-byte boundary, counted from the start of the template data.
        cursor.align();
        DialogItem item;
        cursor.dword();  // help id
        item.exStyle = cursor.dword();
        item.style = cursor.dword();
        item.x = cursor.coordinate();
        item.y = cursor.coordinate();
        item.width = cursor.coordinate();
        item.height = cursor.coordinate();
        item.id = static_cast<std::int32_t>(cursor.dword());
        item.className = templateField(cursor);
        // Upper-casing makes a class given as text, such as "Button", equal to the "BUTTON"
        // produced from number 0x80.
        for (char& c : item.className)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        item.text = templateField(cursor);
        // The word read first is the byte count of the creation data, and that many bytes are
        // skipped.
        cursor.skip(cursor.word());  // creation data
        dialog.items.push_back(item);
    }
    if (!cursor.ok()) {
        error = "dialog template ends early";
        return false;
    }
    return true;
}

bool decodeString(const std::vector<std::uint8_t>& block, std::uint16_t id, std::string& text) {
    Cursor cursor(block, 0, block.size());
    // Entries before the wanted one are read and thrown away, because each is a length-prefixed
    // run of UTF-16 units. For id 35, stringBlock gives block 3 and the slot is 35 % 16 = 3.
    for (int k = 0; k < 16 && cursor.ok(); ++k) {
        std::uint16_t length = cursor.word();
        std::u16string units;
        for (int c = 0; c < length; ++c) units.push_back(cursor.word());
        if (cursor.ok() && k == id % 16) {
            text = Cursor::utf8(units);
            // An entry of length 0 counts as no string, even though `text` is still set to empty.
            return length > 0;
        }
    }
    return false;
}

bool findString(const std::vector<Resource>& resources, std::uint16_t id, std::string& text,
                std::uint16_t& language) {
    const Resource* block = find(resources, TYPE_STRING, stringBlock(id));
    // `language` is left untouched when no string is found.
    if (!block || !decodeString(block->data, id, text)) return false;
    language = block->language;
    return true;
}

bool decodeIconGroup(const std::vector<std::uint8_t>& data, std::vector<IconImage>& images,
                     std::string& error) {
    Cursor cursor(data, 0, data.size());
    cursor.word();  // reserved
    // The second word is the group type, which must be 1. `images` is cleared only after this
    // check passes.
    if (cursor.word() != 1) {
        error = "not an icon group";
        return false;
    }
    int count = cursor.word();
    images.clear();
    for (int k = 0; k < count; ++k) {
        IconImage image;
        // Each entry takes 14 bytes: width, height, 4 skipped bytes, bitCount and 6 skipped bytes.
        // After a failed read, zeroed entries are still appended until the final ok() check.
        image.width = cursor.byte();
        image.height = cursor.byte();
        cursor.skip(4);  // colour count, reserved, planes
        image.bitCount = cursor.word();
        cursor.skip(6);  // size, image id
        // A stored width or height of 0 means 256.
        if (image.width == 0) image.width = 256;
        if (image.height == 0) image.height = 256;
        images.push_back(image);
    }
    if (!cursor.ok()) {
        error = "icon group ends early";
        return false;
    }
    return true;
}

}  // namespace res
