// Reads an extended dialog template (the bytes of an RT_DIALOG resource) back into plain
// values, so tests can hold a compiled template against the layout it must have. Texts stay
// UTF-16, as the resource stores them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace resources {

struct Rect {
    int x, y, width, height;
    bool operator==(const Rect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

struct DialogControl {
    std::uint32_t id;
    std::uint32_t style;
    std::uint32_t exStyle;
    Rect rect;
    // Class names do not depend on case, and a template may hold a predefined class by number
    // or by name: both come back as the name in upper case ("BUTTON", "EDIT", "STATIC", ...).
    std::u16string className;
    std::u16string text;
};

struct DialogTemplate {
    std::uint32_t style;
    std::uint32_t exStyle;
    Rect rect;
    std::u16string title;
    int pointSize;
    int weight;
    int charset;
    std::u16string typeface;
    std::vector<DialogControl> controls;
};

// False when the bytes are not a well-formed extended template (or end too early).
bool decodeDialog(const std::uint8_t* bytes, std::size_t size, DialogTemplate* out);

}  // namespace resources
