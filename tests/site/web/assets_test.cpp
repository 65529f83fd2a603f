// The page's files as compiled into tagwatch: the page and every file it or its modules name are
// found at the path the browser asks for, byte for byte as in the tree, with a content type the
// browser accepts for them; nothing else answers, however the path is dressed up.
#include "site/web/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using site::web::Asset;
using site::web::findAsset;

std::string text(const Asset& asset) {
    return std::string(reinterpret_cast<const char*>(asset.data), asset.size);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The served paths an asset's text refers to: src= and href= in the page, and the imports of
// the page's modules (which the browser resolves against /assets/).
std::vector<std::string> references(const std::string& path, const std::string& body) {
    std::vector<std::string> found;
    const std::regex attribute(R"re((?:src|href)="(/[^"]*)")re");
    const std::regex module(R"re(from "\./([^"]+)")re");
    for (std::sregex_iterator it(body.begin(), body.end(), attribute), end; it != end; ++it) {
        found.push_back((*it)[1]);
    }
    if (path != "/") {
        for (std::sregex_iterator it(body.begin(), body.end(), module), end; it != end; ++it) {
            found.push_back("/assets/" + (*it)[1].str());
        }
    }
    return found;
}

TEST(PageAssets, EveryFileThePageNamesIsServed) {
    std::vector<std::string> toVisit{"/"};
    std::vector<std::string> seen;
    while (!toVisit.empty()) {
        const std::string path = toVisit.back();
        toVisit.pop_back();
        if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
        seen.push_back(path);
        const Asset* asset = findAsset(path);
        ASSERT_NE(asset, nullptr) << path << " is named by the page but not served";
        EXPECT_GT(asset->size, 0u) << path;
        EXPECT_EQ(asset->path, path);
        const std::string type = asset->type;
        if (type.rfind("text/html", 0) == 0 || type.rfind("text/javascript", 0) == 0) {
            for (const std::string& next : references(path, text(*asset))) {
                toVisit.push_back(next);
            }
        }
    }
    // The page, its style, its modules, the icon and the chart library at least.
    EXPECT_GE(seen.size(), 6u);
}

TEST(PageAssets, ServedAsInTheTreeWithTheirTypes) {
    struct Case {
        const char* path;
        std::string file;
        const char* type;
    };
    const std::string source = PAGE_SOURCE_DIR;
    const Case cases[] = {
        {"/", source + "/index.html", "text/html; charset=utf-8"},
        {"/assets/app.js", source + "/app.js", "text/javascript; charset=utf-8"},
        {"/assets/tags.js", source + "/tags.js", "text/javascript; charset=utf-8"},
        {"/assets/app.css", source + "/app.css", "text/css; charset=utf-8"},
        {"/assets/favicon.svg", source + "/favicon.svg", "image/svg+xml"},
        {"/assets/chart.min.js", CHART_JS_FILE, "text/javascript; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const Asset* asset = findAsset(c.path);
        ASSERT_NE(asset, nullptr) << c.path;
        EXPECT_STREQ(asset->type, c.type) << c.path;
        EXPECT_EQ(text(*asset), fileText(c.file)) << c.path << " differs from " << c.file;
    }
}

TEST(PageAssets, OnlyTheExactPathAnswers) {
    const char* refused[] = {
        "",
        "/index.html",
        "/assets",
        "/assets/",
        "/assets/../assets/app.js",
        "/assets/./app.js",
        "//assets/app.js",
        "/assets//app.js",
        "/assets/app.js/",
        "/assets/app.js?v=1",
        "/assets/%61pp.js",
        "/ASSETS/app.js",
        "/assets/APP.JS",
        "assets/app.js",
        "/assets/app.js ",
        "/../../etc/passwd",
        "/assets/embed_assets.py",
    };
    for (const char* path : refused) {
        EXPECT_EQ(findAsset(path), nullptr) << '"' << path << '"';
    }
    // A path that only starts like an asset's, cut at a zero byte, is not that asset.
    EXPECT_EQ(findAsset(std::string_view("/assets/app.js\0x", 16)), nullptr);
}

}  // namespace
