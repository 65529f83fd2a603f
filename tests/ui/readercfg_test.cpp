// readercfg as the operator meets it under Wine: the window, the port list, the exchange with a
// reader over a real COM line, the success box, closing, and ports that cannot be opened.
#include "protocol/settings_codec.h"
#include "tests/platform/com_pair.h"
#include "tests/ui/readercfg_fixture.h"

using namespace readercfg;

namespace {

// The query is spelled out byte for byte, so readercfg's query is compared against fixed bytes
// rather than against bytes produced by SettingsFrame.
const Bytes QUERY = {'Q', 'K', 'N', 'R', 0x00, 0x01, 0x01, 0xB0, 0x00, 0x00};

// a is taken by value, so the caller's vector is untouched. The tests use this to send a reply and
// an acknowledgement in one write.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The three option bytes come first. Of these, readercfg shows the middle one as an index into
// OPTIONS: settingsOf(3, 1, 4, ...) shows "19200", and Apply then sends that index in all three
// bytes, (1, 1, 1).
SettingsFrame::Settings settingsOf(std::uint8_t option1, std::uint8_t option2, std::uint8_t option3,
                                   std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway) {
    return SettingsFrame::Settings{{option1, option2, option3}, ip, mask, gateway};
}

// A reply whose version text runs to the frame's end without a terminating NUL.
Bytes reply(const SettingsFrame::Settings& settings, const char* version, bool terminated = true) {
    // 512 bytes is enough for the versions used here; the vector is then cut to the size
    // buildSettingsReply returns.
    Bytes frame(512);
    int size = SettingsFrame::buildSettingsReply(settings, version, frame.data(),
                                                 static_cast<int>(frame.size()));
    frame.resize(static_cast<std::size_t>(size));
    if (terminated) return frame;
    // The payload is everything after the header except the frame's last byte, the version's NUL.
    // build frames it again, with a header for the shorter payload, in a buffer one byte smaller:
    // a "V3" reply of N bytes becomes N - 1.
    Bytes payload(frame.begin() + SettingsFrame::HEADER_SIZE, frame.end() - 1);
    Bytes cut(frame.size() - 1);
    SettingsFrame::build(SettingsFrame::SETTINGS_REPLY, payload.data(),
                         static_cast<int>(payload.size()), cut.data(),
                         static_cast<int>(cut.size()));
    return cut;
}

Bytes setFrame(const SettingsFrame::Settings& settings) {
    // SET_SIZE is fixed, so buildSet is given no buffer size.
    Bytes frame(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet(settings, frame.data());
    return frame;
}

Bytes ack() {
    // An acknowledgement is a header with no payload.
    Bytes frame(SettingsFrame::HEADER_SIZE);
    SettingsFrame::buildSetAck(frame.data(), static_cast<int>(frame.size()));
    return frame;
}

// The order readercfg lists its options in. A position in this list is the option index that reply
// and set frames carry: index 1 is "19200", index 3 is "57600".
const std::vector<std::string> OPTIONS = {"9600", "19200", "38400", "57600", "115200"};

}  // namespace

TEST_F(ReadercfgWithPorts, MainWindowShowsItsIdentityAndTheClosedState) {
    EXPECT_EQ(ui::className(main_), MAIN_CLASS);
    EXPECT_EQ(ui::text(main_), TITLE);
    POINT at = ui::windowPosition(main_);
    SIZE size = ui::windowSize(main_);
    EXPECT_EQ((std::vector<long>{at.x, at.y, size.cx, size.cy}),
              (std::vector<long>{X, Y, WIDTH, HEIGHT}));
    LONG style = ui::windowStyle(main_);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0)
        << "no sizing border, no minimise or maximise box";
    EXPECT_EQ(GetMenu(main_), nullptr) << "no menu bar";
    EXPECT_EQ(ui::property(main_, MAIN_PROPERTY), reinterpret_cast<HANDLE>(1));

    // In ascending numeric order (COM5 before COM12). COM2 and the far ends of the lines are
    // held by other programs, which leaves them out where a port has one holder at a time; Wine
    // lets the listing's open (no access asked) through, so there they are listed too.
    std::vector<std::string> listed = {"COM1", "COM5", "COM12"};
    if (!com_pair::opensAreExclusive())
        listed = {"COM1", "COM2", "COM5", "COM12", "COM21", "COM22"};
    EXPECT_EQ(ui::comboItems(control(PORT_LIST)), listed);
    EXPECT_EQ(text(PORT_LIST), "COM1");
    EXPECT_EQ(text(IP_ADDRESS), "192.168.1.195");
    EXPECT_EQ(text(SUBNET_MASK), "255.255.255.0");
    EXPECT_EQ(text(GATEWAY), "192.168.1.1");
    EXPECT_EQ(ui::comboItems(control(OPTION_LIST)), OPTIONS);
    EXPECT_EQ(text(OPTION_LIST), "9600");
    // Before any open, VERSION holds a single space. After a close it holds "" (see the next
    // test), so the two checks are not interchangeable.
    EXPECT_EQ(text(VERSION), " ");
    EXPECT_EQ(text(OPEN_CLOSE), OPEN_TEXT);
    EXPECT_FALSE(ui::isEnabled(control(APPLY)));
    EXPECT_EQ(text(APPLY), "应用");
}

TEST_F(ReadercfgWithPorts, QueryReplyApplyAcknowledgementAndCloseOverTheLine) {
    ASSERT_TRUE(selectPort("COM12"));
    ASSERT_TRUE(click(OPEN_CLOSE));
    // Asking for one byte more than the query makes receive wait until the line falls quiet, so a
    // second query would appear as extra bytes and fail the comparison.
    EXPECT_EQ(receive(QUERY.size() + 1), QUERY) << "exactly one query on open";
    EXPECT_EQ(text(OPEN_CLOSE), CLOSE_TEXT);
    EXPECT_FALSE(ui::isEnabled(control(APPLY))) << "no reply yet";

    send(reply(settingsOf(3, 1, 4, 0x0A010203, 0xFFFF0000, 0x0A0100FE), "V2.1"));
    ASSERT_TRUE(waitForText(VERSION, "V2.1")) << "version shows " << text(VERSION);
    EXPECT_EQ(text(IP_ADDRESS), "10.1.2.3");
    EXPECT_EQ(text(SUBNET_MASK), "255.255.0.0");
    EXPECT_EQ(text(GATEWAY), "10.1.0.254");
    EXPECT_EQ(text(OPTION_LIST), "19200");
    EXPECT_TRUE(ui::isEnabled(control(APPLY)));

    ASSERT_TRUE(ui::setIpAddress(control(GATEWAY), "10.1.0.1"));
    ASSERT_TRUE(click(APPLY));
    EXPECT_EQ(receive(SettingsFrame::SET_SIZE + 1),
              setFrame(settingsOf(1, 1, 1, 0x0A010203, 0xFFFF0000, 0x0A010001)));
    // A full second passes with no box before the acknowledgement is sent.
    EXPECT_EQ(awaitMessageBox(1000), nullptr) << "no success before the acknowledgement";

    send(ack());
    HWND box = awaitMessageBox();
    ASSERT_NE(box, nullptr) << "no success box after the acknowledgement";
    EXPECT_EQ(ui::text(box), SUCCESS_CAPTION);
    EXPECT_EQ(ui::messageText(box), SUCCESS_TEXT);
    // With no owner the box is a top window of its own, which is why awaitMessageBox looks among
    // the process's top windows.
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the box has no owner window";
    HWND ok = ui::findControl(box, IDOK);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(ui::click(ok));
    EXPECT_TRUE(ui::waitUntilGone(box));

    ASSERT_TRUE(click(OPEN_CLOSE));
    EXPECT_EQ(text(OPEN_CLOSE), OPEN_TEXT);
    EXPECT_EQ(text(VERSION), "");
    EXPECT_FALSE(ui::isEnabled(control(APPLY)));
    EXPECT_EQ(text(IP_ADDRESS), "10.1.2.3") << "the values stay after closing";
    EXPECT_EQ(text(GATEWAY), "10.1.0.1");
    EXPECT_EQ(text(OPTION_LIST), "19200");
    // receive(1) comes back empty once the line stays quiet, so any byte sent on close would fail
    // this.
    EXPECT_TRUE(receive(1).empty()) << "closing sends nothing";
}

TEST_F(ReadercfgWithPorts, AnUnlistedOptionAndAnUnterminatedVersionAreShownSafely) {
    // Index 2, "38400", is chosen before opening. The reply's middle option 0xFF matches no entry,
    // so the choice stays and Apply sends (2, 2, 2).
    ASSERT_TRUE(ui::comboSelect(control(OPTION_LIST), 2));
    ASSERT_TRUE(selectPort("COM12"));
    ASSERT_TRUE(click(OPEN_CLOSE));
    ASSERT_EQ(receive(QUERY.size()), QUERY);
    // false: the version runs to the frame's end without a NUL.
    send(reply(settingsOf(0, 0xFF, 0, 0x0A010203, 0xFFFF0000, 0x0A0100FE), "V3", false));
    ASSERT_TRUE(waitForText(VERSION, "V3")) << "version shows " << text(VERSION);
    EXPECT_EQ(text(OPTION_LIST), "38400") << "the operator's choice stays";
    ASSERT_TRUE(click(APPLY));
    EXPECT_EQ(receive(SettingsFrame::SET_SIZE),
              setFrame(settingsOf(2, 2, 2, 0x0A010203, 0xFFFF0000, 0x0A0100FE)));
}

// COM1 is selected at start and leads to readersim. Its "--options 4,3,2" has the middle option 3,
// so "57600" is expected.
TEST_F(ReadercfgWithPorts, ReadersimTakesTheAppliedSettings) {
    ASSERT_EQ(text(PORT_LIST), "COM1");
    ASSERT_TRUE(click(OPEN_CLOSE));
    ASSERT_TRUE(waitForText(VERSION, "QKR-M7 2.4")) << readersimLog();
    EXPECT_EQ(text(IP_ADDRESS), "10.20.30.40");
    EXPECT_EQ(text(SUBNET_MASK), "255.255.0.0");
    EXPECT_EQ(text(GATEWAY), "10.20.0.1");
    EXPECT_EQ(text(OPTION_LIST), "57600");

    ASSERT_TRUE(ui::setIpAddress(control(IP_ADDRESS), "10.20.30.41"));
    // Index 1, "19200": readersim's log must then report options 1 1 1.
    ASSERT_TRUE(ui::comboSelect(control(OPTION_LIST), 1));
    ASSERT_TRUE(click(APPLY));
    HWND box = awaitMessageBox();
    ASSERT_NE(box, nullptr) << readersimLog();
    EXPECT_EQ(ui::messageText(box), SUCCESS_TEXT);
    ASSERT_TRUE(ui::click(ui::findControl(box, IDOK)));
    EXPECT_TRUE(waitForReadersim(
        "set: applied ip 10.20.30.41 mask 255.255.0.0 gateway 10.20.0.1 options 1 1 1, "
        "acknowledged"))
        << readersimLog();
    EXPECT_EQ(readersimLog().find("skipped"), std::string::npos) << "bytes outside frames";

    // Opened again, the port is queried again and shows what readersim holds now.
    ASSERT_TRUE(click(OPEN_CLOSE));
    ASSERT_TRUE(ui::setIpAddress(control(IP_ADDRESS), "10.99.99.99"));
    ASSERT_TRUE(click(OPEN_CLOSE));
    ASSERT_TRUE(waitForText(IP_ADDRESS, "10.20.30.41")) << readersimLog();
    EXPECT_EQ(text(OPTION_LIST), "19200");
}

// The line does not deliver frames one per poll: a reply may straddle two polls, and a reply
// and an acknowledgement may come in one.
TEST_F(ReadercfgWithPorts, FramesAreTakenWhereverThePollsCutTheLine) {
    ASSERT_TRUE(selectPort("COM12"));
    ASSERT_TRUE(click(OPEN_CLOSE));
    ASSERT_EQ(receive(QUERY.size()), QUERY);
    Bytes first = reply(settingsOf(0, 3, 0, 0x0A010203, 0xFFFF0000, 0x0A0100FE), "V2.1");
    // The cut falls inside the reply, so readercfg has to keep the first part across polls until
    // the rest arrives.
    send(Bytes(first.begin(), first.begin() + 12));
    Sleep(400);  // several polls
    EXPECT_EQ(text(VERSION), " ") << "half a reply shows nothing";
    send(Bytes(first.begin() + 12, first.end()));
    ASSERT_TRUE(waitForText(VERSION, "V2.1")) << "version shows " << text(VERSION);
    EXPECT_EQ(text(IP_ADDRESS), "10.1.2.3");
    // The middle option, 3, is "57600"; Apply therefore sends (3, 3, 3).
    EXPECT_EQ(text(OPTION_LIST), "57600");

    ASSERT_TRUE(click(APPLY));
    ASSERT_EQ(receive(SettingsFrame::SET_SIZE),
              setFrame(settingsOf(3, 3, 3, 0x0A010203, 0xFFFF0000, 0x0A0100FE)));
    send(joined(reply(settingsOf(0, 1, 0, 0x0A010209, 0xFFFF0000, 0x0A0100FE), "V2.2"), ack()));
    HWND box = awaitMessageBox();
    ASSERT_NE(box, nullptr) << "no success box for the acknowledgement after a reply";
    EXPECT_EQ(ui::messageText(box), SUCCESS_TEXT);
    EXPECT_TRUE(waitForText(VERSION, "V2.2")) << "version shows " << text(VERSION);
    EXPECT_EQ(text(IP_ADDRESS), "10.1.2.9");
    ASSERT_TRUE(ui::click(ui::findControl(box, IDOK)));
    EXPECT_TRUE(ui::waitUntilGone(box));
}

// readersim as a reader on a slow line: each of its frames comes in two pieces, far enough
// apart that every one of them straddles two polls.
class ReadercfgWithSlowReadersim : public ReadercfgWithPorts {
  protected:
    // A constructor runs before SetUp, so the option is in place when readersim starts. The
    // leading space is needed because it is appended directly after READERSIM_OPTIONS.
    ReadercfgWithSlowReadersim() { readersimMoreOptions_ = " --serial-split 400"; }
};

TEST_F(ReadercfgWithSlowReadersim, ReplyAndAcknowledgementInTwoPiecesArrive) {
    ASSERT_EQ(text(PORT_LIST), "COM1");
    ASSERT_TRUE(click(OPEN_CLOSE));
    ASSERT_TRUE(waitForText(VERSION, "QKR-M7 2.4")) << readersimLog();
    // This log line confirms that readersim really sent its frames in two pieces.
    EXPECT_TRUE(waitForReadersim("in two pieces 400 ms apart")) << readersimLog();
    EXPECT_EQ(text(IP_ADDRESS), "10.20.30.40");
    EXPECT_EQ(text(SUBNET_MASK), "255.255.0.0");
    EXPECT_EQ(text(GATEWAY), "10.20.0.1");
    EXPECT_EQ(text(OPTION_LIST), "57600");

    ASSERT_TRUE(click(APPLY));
    HWND box = awaitMessageBox();
    ASSERT_NE(box, nullptr) << readersimLog();
    EXPECT_EQ(ui::messageText(box), SUCCESS_TEXT);
    ASSERT_TRUE(ui::click(ui::findControl(box, IDOK)));
    EXPECT_TRUE(ui::waitUntilGone(box));
}

TEST_F(ReadercfgWithPorts, APortTakenAfterListingFailsToOpenAndChangesNothing) {
    // COM5 was free when readercfg listed its ports; now another program has it.
    ASSERT_TRUE(selectPort("COM5"));
    // COM5 was listed as free when readercfg started; it is held only now, after the listing.
    HANDLE other = hold(FREE_FILE_PORT);
    ASSERT_NE(other, nullptr) << GetLastError();
    ASSERT_TRUE(click(OPEN_CLOSE));
    EXPECT_EQ(text(OPEN_CLOSE), OPEN_TEXT);
    EXPECT_EQ(text(VERSION), " ");
    EXPECT_FALSE(ui::isEnabled(control(APPLY)));
    EXPECT_EQ(awaitMessageBox(500), nullptr) << "a failed open is silent";
    // COM5 is backed by a file, so a size of 0 shows that readercfg wrote nothing to it.
    EXPECT_EQ(GetFileSize(other, nullptr), 0u) << "nothing reached the port";
    EXPECT_EQ(readersimLog().find("query"), std::string::npos) << "nor any other";
    CloseHandle(other);

    // Still closed: the same button opens a port now, and only then does a query go out.
    ASSERT_TRUE(selectPort("COM12"));
    // The failed open left readercfg closed, so one click opens COM12, and the only query appears
    // there.
    ASSERT_TRUE(click(OPEN_CLOSE));
    EXPECT_EQ(receive(QUERY.size()), QUERY);
    EXPECT_EQ(text(OPEN_CLOSE), CLOSE_TEXT);
}

TEST_F(ReadercfgWithoutPorts, TheListIsEmptyAndOpeningDoesNothing) {
    // In this run there is no COM port at all, so the list and its text are empty, and clicking
    // the button finds nothing to open.
    EXPECT_TRUE(ui::comboItems(control(PORT_LIST)).empty());
    EXPECT_EQ(text(PORT_LIST), "");
    ASSERT_TRUE(click(OPEN_CLOSE));
    EXPECT_EQ(text(OPEN_CLOSE), OPEN_TEXT);
    EXPECT_FALSE(ui::isEnabled(control(APPLY)));
    EXPECT_EQ(awaitMessageBox(500), nullptr) << "a failed open is silent";
}
