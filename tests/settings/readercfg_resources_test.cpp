// readercfg's compiled resources as the window system will read them: the settings dialog
// control by control, the title and class name, the two icons, all in Chinese (PRC).
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "settings/readercfg_resource.h"
#include "tests/support/resource_decoder.h"

#ifndef READERCFG_RES
#error "READERCFG_RES names readercfg's compiled resource file"
#endif

namespace {

// MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED): 0x04 | 0x02 << 10 = 0x0804 = 2052.
constexpr std::uint16_t CHINESE_PRC = 2052;

// Window and control styles, as the Windows headers define them.
constexpr std::uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000,
                        WS_BORDER = 0x00800000, WS_VSCROLL = 0x00200000, WS_GROUP = 0x00020000,
                        WS_TABSTOP = 0x00010000, DS_SETFONT = 0x40, DS_3DLOOK = 0x04, SS_LEFT = 0x0,
                        BS_PUSHBUTTON = 0x0, BS_GROUPBOX = 0x7, CBS_DROPDOWNLIST = 0x3;

// Every control is a visible child; each name below adds the bits for its kind of control.
constexpr std::uint32_t CONTROL = WS_CHILD | WS_VISIBLE;
// A label starts a group: 0x50020000.
constexpr std::uint32_t LABEL = CONTROL | SS_LEFT | WS_GROUP;
// 0x50000000 | 0x3 | 0x00200000 | 0x00010000 = 0x50210003.
constexpr std::uint32_t DROP_DOWN_LIST = CONTROL | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// A push button's own style value is 0, so only the tab stop is added: 0x50010000.
constexpr std::uint32_t PUSH_BUTTON = CONTROL | BS_PUSHBUTTON | WS_TABSTOP;
// A group box takes no tab stop: 0x50000007.
constexpr std::uint32_t GROUP_BOX = CONTROL | BS_GROUPBOX;
constexpr std::uint32_t IP_ADDRESS = CONTROL | WS_TABSTOP;

// Window class names do not depend on case, and the resource compiler writes a named class
// in capitals.
std::string upper(std::string text) {
    // Folds ASCII letters only; every class name compared here is ASCII.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One expected control: its id, class name, UTF-8 text, position and size in dialog units, and its
// exact style.
struct Control {
    int id;
    const char* className;
    const char* text;
    int x, y, width, height;
    std::uint32_t style;
};

// Template order matters: it is the tab order and the order of creation.
const Control SETTINGS_CONTROLS[] = {
    {IDC_STATIC, "Static", u8"串口号:", 21, 24, 28, 9, LABEL},
    {IDC_PORT, "ComboBox", "", 58, 21, 56, 55, DROP_DOWN_LIST},
    {IDC_OPEN_CLOSE, "Button", u8"打开串口", 127, 21, 41, 15, PUSH_BUTTON},
    {IDC_STATIC, "Button", u8"串口选择", 7, 6, 175, 50, GROUP_BOX},
    {IDC_STATIC, "Button", u8"网络设置", 7, 62, 175, 76, GROUP_BOX},
    {IDC_APPLY, "Button", u8"应用", 73, 198, 39, 15, PUSH_BUTTON},
    {IDC_IP_ADDRESS, "SysIPAddress32", "", 57, 74, 100, 15, IP_ADDRESS},
    {IDC_SUBNET_MASK, "SysIPAddress32", "", 57, 96, 100, 15, IP_ADDRESS},
    {IDC_GATEWAY, "SysIPAddress32", "", 57, 118, 100, 15, IP_ADDRESS},
    {IDC_STATIC, "Button", u8"波特率设置", 7, 148, 175, 42, GROUP_BOX},
    {IDC_STATIC, "Static", u8"IP地址:", 19, 77, 30, 9, LABEL},
    {IDC_STATIC, "Static", u8"子网掩码:", 12, 98, 36, 10, LABEL},
    {IDC_STATIC, "Static", u8"默认网关:", 12, 121, 36, 9, LABEL},
    {IDC_STATIC, "Static", u8"读卡天线:", 18, 168, 44, 10, LABEL},
    {IDC_OPTION, "ComboBox", "", 68, 166, 58, 55, DROP_DOWN_LIST},
    {IDC_STATIC, "Static", u8"版本号:", 21, 41, 33, 9, LABEL},
    {IDC_VERSION, "Static", " ", 59, 41, 69, 9, LABEL},
};

class ReadercfgResources : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A failure here stops the test before anything reads resources_.
        ASSERT_TRUE(res::readFile(READERCFG_RES, resources_, error)) << error;
    }
    std::vector<res::Resource> resources_;
};

TEST_F(ReadercfgResources, TheSettingsDialogIsAChildWithItsFontAndEveryControlAsDesigned) {
    // Looks the template up by type and id among every resource read from the file.
    const res::Resource* resource = res::find(resources_, res::TYPE_DIALOG, IDD_SETTINGS);
    ASSERT_NE(resource, nullptr) << "no dialog template " << IDD_SETTINGS;
    res::Dialog dialog;
    std::string error;
    ASSERT_TRUE(res::decodeDialog(resource->data, dialog, error)) << error;

    // Exact equality: any style bit beyond these four fails, so a caption or frame bit is caught
    // here as well as on the next line.
    EXPECT_EQ(dialog.style, DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(dialog.style & (WS_CAPTION | WS_BORDER), 0u) << "no caption and no frame";
    EXPECT_EQ(dialog.exStyle, 0u);
    // In dialog units, not pixels.
    EXPECT_EQ((std::vector<int>{dialog.x, dialog.y, dialog.width, dialog.height}),
              (std::vector<int>{0, 0, 189, 244}));
    // Empty menu, class and caption mean the template names none of them.
    EXPECT_EQ(dialog.menu, "");
    EXPECT_EQ(dialog.className, "");
    EXPECT_EQ(dialog.caption, "");
    // The decoder gives the typeface as UTF-8, and it is compared with a UTF-8 literal.
    EXPECT_EQ(dialog.font, u8"宋体");
    EXPECT_EQ(dialog.pointSize, 9);

    // An ASSERT, so the loop below never indexes past the end of either list.
    ASSERT_EQ(dialog.items.size(), std::size(SETTINGS_CONTROLS));
    for (std::size_t k = 0; k < dialog.items.size(); ++k) {
        const Control& want = SETTINGS_CONTROLS[k];
        const res::DialogItem& got = dialog.items[k];
        // Names the control in every failure raised in this iteration.
        SCOPED_TRACE("control " + std::to_string(k) + " (" + want.className + " \"" + want.text +
                     "\")");
        EXPECT_EQ(got.id, want.id);
        // Upper case on both sides, because the compiler writes named classes in capitals and the
        // list spells them in mixed case.
        EXPECT_EQ(upper(got.className), upper(want.className));
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.width, got.height}),
                  (std::vector<int>{want.x, want.y, want.width, want.height}));
        // Printed in hex, so a failure can be read bit by bit against values such as 0x50210003.
        EXPECT_EQ(got.style, want.style) << std::hex << "0x" << got.style;
        EXPECT_EQ(got.exStyle, 0u);
    }
}

TEST_F(ReadercfgResources, TitleAndClassNameComeFromTheStringTable) {
    struct Case {
        std::uint16_t id;
        const char* text;
    };
    // The window title and the window class name, both looked up in the string table.
    for (Case c :
         {Case{IDS_APP_TITLE, u8"QKR-M7设置工具V1.1"}, Case{IDS_WINDOW_CLASS, "HALDOR_DEMO"}}) {
        SCOPED_TRACE("string " + std::to_string(c.id));
        std::string text;
        std::uint16_t language = 0;
        // findString gives the language along with the text, so the check below can require
        // CHINESE_PRC.
        ASSERT_TRUE(res::findString(resources_, c.id, text, language));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(language, CHINESE_PRC);
    }
}

TEST_F(ReadercfgResources, LargeAndSmallIconsAndEveryResourceInChinesePrc) {
    struct Case {
        std::uint16_t id;
        int size;
    };
    // The large icon is 32 pixels square and the small one 16.
    for (Case c : {Case{IDI_READERCFG, 32}, Case{IDI_READERCFG_SMALL, 16}}) {
        SCOPED_TRACE("icon " + std::to_string(c.id));
        const res::Resource* group = res::find(resources_, res::TYPE_ICON_GROUP, c.id);
        ASSERT_NE(group, nullptr);
        std::vector<res::IconImage> images;
        std::string error;
        ASSERT_TRUE(res::decodeIconGroup(group->data, images, error)) << error;
        // Each group must hold exactly one image.
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, c.size);
        EXPECT_EQ(images[0].height, c.size);
        // 32 bits per pixel.
        EXPECT_EQ(images[0].bitCount, 32);
    }
    // Every resource in the file must be tagged CHINESE_PRC, not only the dialog, strings and
    // icons checked above.
    for (const res::Resource& resource : resources_)
        EXPECT_EQ(resource.language, CHINESE_PRC)
            << "type " << resource.type.number << ", name " << resource.name.number;
}

}  // namespace
