// The main window, the panel as it first appears and the About box. Every test ends by
// closing the main window and expecting exit code 0 (see TagmonUi::TearDown).
#include "tests/ui/tagmon_fixture.h"

using namespace tagmon;

// Passes only if the window matches the constants in tagmon_window.h exactly and the panel is in
// its state before any start: the default reader address, the idle captions, zero counters and a
// blank grid.
TEST_F(TagmonUi, MainWindowShowsItsIdentityAndAStoppedPanel) {
    EXPECT_EQ(ui::className(main_), MAIN_CLASS);
    EXPECT_EQ(ui::text(main_), TITLE);
    SIZE size = ui::windowSize(main_);
    EXPECT_EQ(size.cx, WIDTH);
    EXPECT_EQ(size.cy, HEIGHT);
    LONG style = ui::windowStyle(main_);
    // The caption, system menu, minimize and maximize boxes must all be set, so the mask must come
    // back whole.
    const LONG boxes = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    EXPECT_EQ(style & boxes, boxes);
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "the window must not be resizable";
    EXPECT_EQ(GetMenu(main_), nullptr) << "no menu bar";
    // The named property must hold the handle value 1, not just exist.
    EXPECT_EQ(ui::property(main_, MAIN_PROPERTY), reinterpret_cast<HANDLE>(1));

    EXPECT_EQ(text(IP_ADDRESS), DEFAULT_READER_ADDRESS);
    EXPECT_TRUE(ui::isEnabled(control(IP_ADDRESS)));
    EXPECT_EQ(text(START_BUTTON), "开始");
    EXPECT_EQ(text(ALERT_BUTTON), "启动");
    EXPECT_FALSE(ui::isEnabled(control(ALERT_BUTTON)));
    EXPECT_TRUE(ui::isEnabled(control(ALERT_TAG_ID)));
    // HAS_SMS is fixed at build time, so each build checks only one branch: the full panel's send
    // button, or that no message control exists at all.
    if (HAS_SMS) {
        EXPECT_FALSE(ui::isEnabled(control(SEND_BUTTON)));
        EXPECT_EQ(text(SEND_BUTTON), "发送");
    } else {
        for (int id : {SMS_STATION, SMS_TAG_ID, SMS_NUMBER, SMS_TEXT, SEND_BUTTON})
            EXPECT_EQ(control(id), nullptr) << "the lite panel has no control " << id;
    }
    EXPECT_EQ(text(PREVIOUS_PAGE), "上一页");
    EXPECT_EQ(text(NEXT_PAGE), "下一页");
    EXPECT_EQ(text(CONNECTION_TEXT), NOT_CONNECTED);
    EXPECT_EQ(text(TAG_COUNT), "0");
    EXPECT_EQ(text(OFFLINE_COUNT), "0");
    // Header cells are compared in column order, HEADER_IDS[c] against HEADER_TEXTS[c].
    for (int c = 0; c < GRID_COLUMNS; ++c) EXPECT_EQ(text(HEADER_IDS[c]), HEADER_TEXTS[c]);
    // Each of the 12 rows must read as 7 empty strings.
    for (int r = 0; r < GRID_ROWS; ++r)
        EXPECT_EQ(row(r), std::vector<std::string>(GRID_COLUMNS)) << "row " << r;
}

// A missing window cannot be waited for, so the first check sleeps a fixed 700 ms before looking.
TEST_F(TagmonUi, AltQuestionMarkOpensTheAboutBoxOnlyFromTheMainWindow) {
    // The accelerator goes to the window the keystroke was meant for; a panel control ignores
    // the command.
    ASSERT_TRUE(ui::focus(control(ALERT_STATION)));
    ASSERT_TRUE(ui::pressAltChar('?'));
    Sleep(700);
    EXPECT_EQ(ui::findOwnedWindow(main_, DIALOG_CLASS), nullptr);

    struct Opening {
        char key;
        const char* how;
    };
    // Alt+? and Alt+/ must both open the box; each run closes it a different way, so both closing
    // paths are covered.
    for (Opening opening : {Opening{'?', "Esc"}, Opening{'/', "OK"}}) {
        SCOPED_TRACE(std::string("Alt+") + opening.key + ", closed with " + opening.how);
        ASSERT_TRUE(ui::focus(main_));
        ASSERT_TRUE(ui::pressAltChar(opening.key));
        HWND about = nullptr;
        ASSERT_TRUE(ui::waitUntil(
            [&] { return (about = ui::findOwnedWindow(main_, DIALOG_CLASS)) != nullptr; }));
        EXPECT_EQ(ui::text(about), ABOUT_CAPTION);
        HWND ok = ui::findControl(about, IDOK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ui::text(ok), "确定");
        // While the box is up the main window is disabled.
        EXPECT_FALSE(ui::isEnabled(main_)) << "the About box is modal";
        if (opening.key == '?') {
            ASSERT_TRUE(ui::focus(ok));
            ASSERT_TRUE(ui::pressKeys({VK_ESCAPE}));
        } else {
            ASSERT_TRUE(ui::click(ok));
        }
        EXPECT_TRUE(ui::waitUntilGone(about));
        // Re-enabling can lag behind the box's destruction, so it is polled.
        EXPECT_TRUE(ui::waitUntil([&] { return ui::isEnabled(main_); }));
    }
}

// The panel acts on a button only when it is pressed: other notifications that carry the
// button's id change nothing. A press sent the same way does act, so the message arrives.
TEST_F(TagmonUi, OnlyAPressOfAPanelButtonActs) {
    // A test address is set first, so starting never sends to the default reader address.
    ASSERT_TRUE(ui::setIpAddress(control(IP_ADDRESS), testAddress(UI_BLOCK, 10)));
    HWND start = control(START_BUTTON);
    // WM_COMMAND goes to the button's parent, the panel, not to the main window.
    HWND panel = GetParent(start);
    for (WORD notification :
         {WORD{BN_DOUBLECLICKED}, WORD{BN_SETFOCUS}, WORD{BN_KILLFOCUS}, WORD{EN_CHANGE}}) {
        // SendMessageA returns only after the panel has handled the message, so the checks just
        // after it see any effect.
        SendMessageA(panel, WM_COMMAND, MAKEWPARAM(START_BUTTON, notification),
                     reinterpret_cast<LPARAM>(start));
        EXPECT_EQ(text(START_BUTTON), "开始") << "notification " << notification;
        EXPECT_TRUE(ui::isEnabled(control(IP_ADDRESS))) << "notification " << notification;
    }
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(START_BUTTON, BN_CLICKED),
                 reinterpret_cast<LPARAM>(start));
    EXPECT_EQ(text(START_BUTTON), "停止");
    // The second press stops again.
    ASSERT_TRUE(click(START_BUTTON));
    EXPECT_EQ(text(START_BUTTON), "开始");
}
