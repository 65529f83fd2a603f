// The compiled resources of tagmon and tagmon-lite against the layout they must have: title,
// class name, and panel template 131 control by control (id, class, text, rectangle, style).
// A mistyped rectangle shows up here long before anyone notices it on screen.
#include <gtest/gtest.h>

#include "tests/monitor/resource_file.h"
#include "tests/support/resource_decoder.h"

#ifndef TAGMON_EXE
#error "TAGMON_EXE and TAGMON_LITE_EXE name the programs under test"
#endif

namespace {

// Compared with `==` and printed by `PrintTo`, so a mismatch shows both rectangles as x, y, width,
// height.
struct Rect {
    int x, y, width, height;
    bool operator==(const Rect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// gtest finds this overload through the argument's namespace and uses it in failure messages.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.x << ", " << r.y << ", " << r.width << ", " << r.height;
}

// Labels and group boxes carry no id of their own and are expected to decode with id -1.
constexpr std::int32_t NO_ID = -1;
constexpr std::uint32_t CHILD_VISIBLE = WS_CHILD | WS_VISIBLE;

// A control's kind fixes both its expected window class and its style.
enum Kind { GROUP, LABEL, EDIT, BUTTON, IP_ADDRESS, CELL };

struct Control {
    std::int32_t id;
    Kind kind;
    const char* text;  // UTF-8
    Rect rect;
};

// Group boxes are `BUTTON` class controls, and labels share the `STATIC` class with grid cells.
std::string classOf(Kind kind) {
    switch (kind) {
        case GROUP:
        case BUTTON:
            return "BUTTON";
        case EDIT:
            return "EDIT";
        case IP_ADDRESS:
            return "SYSIPADDRESS32";
        default:
            return "STATIC";
    }
}

// Edits are bordered, single-line and scroll horizontally; edits, buttons and the address
// control take the tab stop; the grid's cells centre their text both ways.
std::uint32_t styleOf(Kind kind) {
    switch (kind) {
        case GROUP:
            return CHILD_VISIBLE | BS_GROUPBOX;
        case LABEL:
            // Every label starts a new `WS_GROUP`.
            return CHILD_VISIBLE | WS_GROUP | SS_LEFT;
        case EDIT:
            return CHILD_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
        case BUTTON:
            return CHILD_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        case IP_ADDRESS:
            return CHILD_VISIBLE | WS_TABSTOP;
        default:
            return CHILD_VISIBLE | SS_CENTER | SS_CENTERIMAGE;
    }
}

// The left column of tagmon: address, alert, text message and status boxes.
const std::vector<Control> TAGMON_LEFT = {
    {NO_ID, GROUP, u8"网路读卡器IP地址", {15, 8, 126, 49}},
    {1180, IP_ADDRESS, u8"", {28, 24, 100, 12}},
    {1016, BUTTON, u8"开始", {56, 40, 39, 13}},
    {NO_ID, GROUP, u8"声光提醒", {14, 59, 126, 55}},
    {NO_ID, LABEL, u8"分站：", {31, 67, 21, 10}},
    {1181, EDIT, u8"", {62, 66, 50, 12}},
    {NO_ID, LABEL, u8"ID号：", {30, 83, 21, 10}},
    {1178, EDIT, u8"", {62, 82, 50, 12}},
    {1179, BUTTON, u8"启动", {68, 97, 40, 13}},
    {NO_ID, GROUP, u8"短信通知", {14, 119, 126, 86}},
    {NO_ID, LABEL, u8"分站：", {32, 128, 21, 10}},
    {1194, EDIT, u8"", {56, 127, 50, 12}},
    {NO_ID, LABEL, u8"ID号：", {31, 144, 21, 10}},
    {1193, EDIT, u8"", {56, 143, 50, 12}},
    {1197, BUTTON, u8"发送", {111, 151, 24, 20}},
    {NO_ID, LABEL, u8"短信编号：", {18, 160, 34, 10}},
    {1195, EDIT, u8"", {55, 161, 50, 12}},
    {NO_ID, LABEL, u8"短信内容：", {17, 177, 34, 10}},
    {1196, EDIT, u8"", {55, 178, 81, 23}},
    {NO_ID, GROUP, u8"状态", {15, 208, 126, 41}},
    {NO_ID, LABEL, u8"设备状态", {44, 214, 40, 11}},
    {1041, LABEL, u8"未连接", {95, 214, 40, 11}},
    {NO_ID, LABEL, u8"标签总数", {44, 226, 40, 9}},
    {1043, LABEL, u8"0", {95, 226, 27, 9}},
    {NO_ID, LABEL, u8"掉线个数", {44, 238, 37, 8}},
    {1044, LABEL, u8"0", {95, 237, 27, 9}},
};
// The paging buttons come after the 91 grid cells in the template, so they are compared last.
const std::vector<Control> TAGMON_PAGING = {
    {1042, BUTTON, u8"上一页", {252, 231, 50, 15}},
    {1004, BUTTON, u8"下一页", {344, 231, 50, 15}},
};

// tagmon-lite: no message box, the rest of the left column laid out anew.
const std::vector<Control> LITE_LEFT = {
    {NO_ID, GROUP, u8"网路读卡器IP地址", {15, 8, 126, 58}},
    {1180, IP_ADDRESS, u8"", {28, 26, 100, 12}},
    {1016, BUTTON, u8"开始", {52, 45, 50, 15}},
    {NO_ID, GROUP, u8"声光提醒", {15, 75, 126, 74}},
    {NO_ID, LABEL, u8"分站：", {38, 88, 21, 10}},
    {1181, EDIT, u8"", {69, 87, 50, 12}},
    {NO_ID, LABEL, u8"ID号：", {37, 104, 21, 10}},
    {1178, EDIT, u8"", {69, 103, 50, 12}},
    {1179, BUTTON, u8"启动", {52, 124, 50, 15}},
    {NO_ID, GROUP, u8"状态", {15, 177, 126, 46}},
    {NO_ID, LABEL, u8"设备状态", {44, 187, 40, 11}},
    {1041, LABEL, u8"未连接", {95, 187, 40, 11}},
    {NO_ID, LABEL, u8"标签总数", {44, 199, 40, 9}},
    {1043, LABEL, u8"0", {95, 199, 27, 9}},
    {NO_ID, LABEL, u8"掉线个数", {44, 211, 37, 8}},
    {1044, LABEL, u8"0", {95, 210, 27, 9}},
};
const std::vector<Control> LITE_PAGING = {
    {1042, BUTTON, u8"上一页", {252, 228, 50, 15}},
    {1004, BUTTON, u8"下一页", {344, 228, 50, 15}},
};

// The grid is the same in both: seven header cells at y 13, then twelve rows 16 apart.
std::vector<Control> grid() {
    // Column x and width per grid column: the rightmost cell ends at 416 + 45 = 461, inside the
    // 476-wide panel.
    const int x[7] = {155, 186, 217, 263, 294, 375, 416};
    const int width[7] = {30, 30, 45, 30, 80, 40, 45};
    const char* headers[7] = {u8"序号",     u8"分站号",   u8"卡号",    u8"欠压",
                              u8"附加数据", u8"距离(cm)", u8"活跃次数"};
    // One row of ids per grid row, header first. From the third row on, the second column uses
    // 1182..1192 out of the sequence, matching `gridCellIds` in the panel test.
    const std::int32_t ids[13][7] = {
        {1046, 1047, 1083, 1084, 1085, 1086, 1087}, {1088, 1089, 1107, 1108, 1109, 1110, 1111},
        {1112, 1182, 1113, 1114, 1115, 1116, 1117}, {1118, 1183, 1119, 1120, 1121, 1122, 1123},
        {1124, 1184, 1125, 1126, 1127, 1128, 1129}, {1130, 1185, 1131, 1132, 1133, 1134, 1135},
        {1136, 1186, 1137, 1138, 1139, 1140, 1141}, {1142, 1187, 1143, 1144, 1145, 1146, 1147},
        {1148, 1188, 1149, 1150, 1151, 1152, 1153}, {1154, 1189, 1155, 1156, 1157, 1158, 1159},
        {1160, 1190, 1161, 1162, 1163, 1164, 1165}, {1166, 1191, 1167, 1168, 1169, 1170, 1171},
        {1172, 1192, 1173, 1174, 1175, 1176, 1177},
    };
    std::vector<Control> cells;
    // The header row sits at y 13 with captions; data row r sits at 30 + 16 × (r − 1), so row 12
    // is at 206 and ends at 221, above the paging buttons at 228 or 231.
    for (int r = 0; r < 13; ++r)
        for (int k = 0; k < 7; ++k)
            cells.push_back({ids[r][k],
                             CELL,
                             r == 0 ? headers[k] : "",
                             {x[k], r == 0 ? 13 : 30 + 16 * (r - 1), width[k], 15}});
    return cells;
}

// `a` is taken by value and extended, so the result lists left column, grid, then paging, which
// must equal the template's item order.
std::vector<Control> concat(std::vector<Control> a, const std::vector<Control>& b,
                            const std::vector<Control>& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

struct Program {
    const char* name;
    const char* exe;
    const char* title;  // UTF-8
    std::vector<Control> panel;
};

// Both programs share the grid but differ in title, left column and paging row.
std::vector<Program> programs() {
    return {
        {"tagmon", TAGMON_EXE, "tagmonV1.4", concat(TAGMON_LEFT, grid(), TAGMON_PAGING)},
        {"tagmon-lite", TAGMON_LITE_EXE, "tagmonV1.5", concat(LITE_LEFT, grid(), LITE_PAGING)},
    };
}

}  // namespace

TEST(MonitorResources, TitleAndClassNameStrings) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        res::ResourceFile file(program.exe);
        // An `ASSERT` leaves the whole test, so a missing tagmon also skips the checks on
        // tagmon-lite.
        ASSERT_TRUE(file.loaded()) << program.exe;
        std::string title, className;
        // String 103 holds the title and 109 the class name, both compared as UTF-8.
        EXPECT_TRUE(file.string(103, title));
        EXPECT_EQ(title, program.title);
        EXPECT_TRUE(file.string(109, className));
        EXPECT_EQ(className, "LUMORA");
    }
}

TEST(MonitorResources, PanelTemplateControlByControl) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        res::ResourceFile file(program.exe);
        ASSERT_TRUE(file.loaded()) << program.exe;
        // An empty result means the dialog template 131 was not found in the Chinese (PRC)
        // language.
        std::vector<std::uint8_t> bytes = file.bytes(RT_DIALOG, 131);
        ASSERT_FALSE(bytes.empty()) << "no template 131 in Chinese (PRC)";
        res::Dialog dialog;
        std::string error;
        ASSERT_TRUE(res::decodeDialog(bytes, dialog, error)) << error;

        // The panel is a 476 × 257 child at the origin, using a 10-point font and no caption.
        EXPECT_EQ((Rect{dialog.x, dialog.y, dialog.width, dialog.height}), (Rect{0, 0, 476, 257}));
        EXPECT_EQ(dialog.style, DS_SETFONT | WS_CHILD | WS_VISIBLE);
        EXPECT_EQ(dialog.caption, "") << "the panel has no caption";
        EXPECT_EQ(dialog.font, u8"微软雅黑");
        EXPECT_EQ(dialog.pointSize, 10);

        // Sizes are asserted first so the indexed loop never reads past the decoded items.
        ASSERT_EQ(dialog.items.size(), program.panel.size());
        for (std::size_t k = 0; k < program.panel.size(); ++k) {
            const Control& want = program.panel[k];
            const res::DialogItem& got = dialog.items[k];
            SCOPED_TRACE("control " + std::to_string(k) + ", id " + std::to_string(want.id));
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.className, classOf(want.kind));
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ((Rect{got.x, got.y, got.width, got.height}), want.rect);
            // On a mismatch the decoded style prints in hex, so the differing flag bits can be
            // read off.
            EXPECT_EQ(got.style, styleOf(want.kind)) << std::hex << got.style;
        }
    }
}
