// The browser page's files, compiled into tagwatch so that a site cut off from the internet
// still gets every byte of its page from the service itself. The table is generated at build
// time from site/web/assets/ (embed_assets.py); nothing is read from disk while serving.
#pragma once
#include <cstddef>
#include <string_view>

namespace site {
namespace web {

struct Asset {
    const char* path;  // as requested: "/" for the page, "/assets/app.js", ...
    const char* type;  // the Content-Type header's value, with its charset for text
    const unsigned char* data;
    std::size_t size;
};

// The asset served at `path` (the request target without its query), or nullptr. The match is
// exact, so "..", doubled slashes or encoded characters never reach a file.
const Asset* findAsset(std::string_view path);

}  // namespace web
}  // namespace site
