/*
 * Opens an executable as a data file, without running any of its code, and pulls single resources
 * out of it in the CHINESE_PRC language only. The string lookup is built on bytes(). The
 * constructor takes the module handle and the destructor frees it; when the open fails, every
 * lookup returns empty.
 */
#include "tests/resources/resource_file.h"

#include "tests/ui/ui_driver.h"

namespace resources {

ResourceFile::ResourceFile(const std::string& path)
    : module_(LoadLibraryExA(ui::windowsPath(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}

ResourceFile::~ResourceFile() {
    if (module_) FreeLibrary(module_);
}

std::vector<std::uint8_t> ResourceFile::bytes(const char* type, int id) const {
    if (!module_) return {};
    // Looks in CHINESE_PRC only, so a resource present only in another language counts as missing.
    HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), CHINESE_PRC);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (!data) return {};
    return std::vector<std::uint8_t>(data, data + SizeofResource(module_, found));
}

// A string table is stored in blocks of sixteen counted UTF-16 texts; string n is entry n % 16
// of block n / 16 + 1.
std::u16string ResourceFile::string(int id, bool* found) const {
    *found = false;
    // String 103, for example, is entry 7 of block 7.
    std::vector<std::uint8_t> block = bytes(MAKEINTRESOURCEA(6), id / 16 + 1);  // RT_STRING
    std::size_t at = 0;
    auto word = [&] {
        std::uint16_t value = static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
        at += 2;
        return value;
    };
    for (int entry = 0; entry < 16 && at + 2 <= block.size(); ++entry) {
        std::size_t length = word();
        // An entry whose length runs past the end of the block counts as missing.
        if (at + 2 * length > block.size()) return u"";
        if (entry == id % 16) {
            std::u16string text;
            for (std::size_t k = 0; k < length; ++k) text += static_cast<char16_t>(word());
            *found = length > 0;
            return text;
        }
        at += 2 * length;
    }
    return u"";
}

}  // namespace resources
