// The compiled resources of a Windows program, read from the executable itself as Explorer or
// the loader would see them, in the language the programs are built for: Chinese (PRC).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace resources {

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
    // One entry of the string table; `found` tells an empty text from a missing one.
    std::u16string string(int id, bool* found) const;

  private:
    HMODULE module_;
};

}  // namespace resources
