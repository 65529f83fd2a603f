/*
 * Opens a program file as a data image, so none of its code runs, and copies out its Chinese (PRC)
 * resources; a string is found through the table block that holds its id, then decoded.
 */
#include "tests/monitor/resource_file.h"

#include "tests/support/resource_decoder.h"
#include "tools/uidriver/ui_driver.h"

namespace res {

ResourceFile::ResourceFile(const std::string& path)
    : module_(LoadLibraryExA(ui::windowsPath(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}

ResourceFile::~ResourceFile() {
    if (module_) FreeLibrary(module_);
}

std::vector<std::uint8_t> ResourceFile::bytes(const char* type, int id) const {
    // Every failing step returns empty, so a missing file and a missing resource look alike.
    if (!module_) return {};
    HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), CHINESE_PRC);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (!data) return {};
    return std::vector<std::uint8_t>(data, data + SizeofResource(module_, found));
}

bool ResourceFile::string(std::uint16_t id, std::string& text) const {
    return decodeString(bytes(RT_STRING, stringBlock(id)), id, text);
}

}  // namespace res
