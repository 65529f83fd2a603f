/*
 * Decodes the bytes of an extended dialog template into a DialogTemplate in one pass, front to
 * back, in the order the format lays out its fields. Reader holds the position and a failure flag
 * that stays set once raised: a read past the end sets it, moves the position to the end and
 * yields 0, so every later read fails too. Because of this, decodeDialog can read field after
 * field and check ok() only once at the end. The header gives the number of controls, the font
 * block is read only when the style asks for one, and each control starts on a four-byte boundary.
 */
#include "tests/resources/dialog_template.h"

namespace resources {
namespace {

constexpr std::uint32_t DS_SETFONT = 0x40;
constexpr std::uint32_t DS_SHELLFONT = 0x48;

class Reader {
  public:
    Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool ok() const { return ok_; }

    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    std::uint32_t word() {
        if (at_ + 2 > size_) return fail();
        std::uint32_t value = bytes_[at_] | bytes_[at_ + 1] << 8;
        at_ += 2;
        return value;
    }
    std::uint32_t dword() { return word() | word() << 16; }
    // Sign-extends, so 0xFFFF gives -1; template coordinates are signed 16-bit values.
    int shortValue() { return static_cast<std::int16_t>(word()); }
    std::uint32_t byte() {
        if (at_ + 1 > size_) return fail();
        return bytes_[at_++];
    }
    std::u16string string() {
        std::u16string text;
        // Stops at the terminating zero, which is consumed but not kept, or at the first failed
        // read.
        for (std::uint32_t c = word(); ok_ && c != 0; c = word()) text += static_cast<char16_t>(c);
        return text;
    }
    // A name or an ordinal: 0 for none, 0xFFFF and a number, or a text.
    std::u16string nameOrOrdinal(std::uint32_t* ordinal) {
        *ordinal = 0;
        std::uint32_t first = word();
        if (first == 0) return u"";
        if (first == 0xFFFF) {
            *ordinal = word();
            return u"";
        }
        // The word already read is the text's first character, so it is put back in front of the
        // rest.
        std::u16string text(1, static_cast<char16_t>(first));
        return text + string();
    }
    // Rounds the position up to a multiple of four: 13 becomes 16, and 16 stays 16.
    void alignToDword() { at_ = (at_ + 3) & ~std::size_t{3}; }
    void skip(std::size_t count) {
        if (at_ + count > size_) fail();
        at_ += count;
    }

  private:
    std::uint32_t fail() {
        ok_ = false;
        at_ = size_;
        return 0;
    }
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Ordinals 0x80 to 0x85 are the system's predefined control classes; any other ordinal comes back
// as "?".
std::u16string predefinedClass(std::uint32_t ordinal) {
    switch (ordinal) {
        case 0x80:
            return u"BUTTON";
        case 0x81:
            return u"EDIT";
        case 0x82:
            return u"STATIC";
        case 0x83:
            return u"LISTBOX";
        case 0x84:
            return u"SCROLLBAR";
        case 0x85:
            return u"COMBOBOX";
        default:
            return u"?";
    }
}

Rect readRect(Reader& in) {
    Rect rect;
    rect.x = in.shortValue();
    rect.y = in.shortValue();
    rect.width = in.shortValue();
    rect.height = in.shortValue();
    return rect;
}

}  // namespace

bool decodeDialog(const std::uint8_t* bytes, std::size_t size, DialogTemplate* out) {
    Reader in(bytes, size);
    // The first word must be 1 and the second 0xFFFF, so the older DLGTEMPLATE layout is refused;
    // when the first is not 1, the second is never read.
    if (in.word() != 1 || in.word() != 0xFFFF) return false;  // DLGTEMPLATEEX only
    in.dword();                                               // help id
    out->exStyle = in.dword();
    out->style = in.dword();
    // The number of controls the loop below expects; if the bytes hold fewer, the result is false.
    std::uint32_t count = in.word();
    out->rect = readRect(in);
    std::uint32_t ordinal;
    // Menu and class are read only to move past them; their values are dropped.
    in.nameOrOrdinal(&ordinal);  // menu
    in.nameOrOrdinal(&ordinal);  // window class
    out->title = in.string();
    out->pointSize = out->weight = out->charset = 0;
    // Only then does the template carry point size, weight, italic flag, charset and typeface.
    if ((out->style & DS_SETFONT) || (out->style & DS_SHELLFONT) == DS_SHELLFONT) {
        out->pointSize = static_cast<int>(in.word());
        out->weight = static_cast<int>(in.word());
        in.byte();  // italic
        out->charset = static_cast<int>(in.byte());
        out->typeface = in.string();
    }
    out->controls.clear();
    for (std::uint32_t k = 0; k < count && in.ok(); ++k) {
        // Each control starts on a four-byte boundary, measured from the start of the bytes.
        in.alignToDword();
        DialogControl control;
        in.dword();  // help id
        control.exStyle = in.dword();
        control.style = in.dword();
        control.rect = readRect(in);
        control.id = in.dword();
        control.className = in.nameOrOrdinal(&ordinal);
        // A class given by ordinal is replaced by its name, then either kind is folded to upper
        // case, so "Button" and 0x80 both give BUTTON.
        if (ordinal) control.className = predefinedClass(ordinal);
        for (char16_t& c : control.className)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        // A text given by ordinal comes back empty.
        control.text = in.nameOrOrdinal(&ordinal);
        // Reads the count of creation bytes, then passes over that many bytes.
        in.skip(in.word());  // creation data
        out->controls.push_back(control);
    }
    // False when any read ran past the end, which includes a template with fewer controls than its
    // header counts.
    return in.ok();
}

}  // namespace resources
