// The compiled resources of a Windows program, read from the executable itself as Explorer or
// the loader would see them, in the language the programs are built for: Chinese (PRC). The
// bytes are decoded by tests/support/resource_decoder.h, like those of a .res file.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace res {

constexpr WORD CHINESE_PRC = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

class ResourceFile {
  public:
    explicit ResourceFile(const std::string& path);
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // The bytes of one resource in CHINESE_PRC; empty when there is none.
    std::vector<std::uint8_t> bytes(const char* type, int id) const;
    // One entry of the string table as UTF-8; false when it is missing or empty.
    bool string(std::uint16_t id, std::string& text) const;

  private:
    HMODULE module_;
};

}  // namespace res
