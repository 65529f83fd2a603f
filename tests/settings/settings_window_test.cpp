// The settings window's logic against a fake view and a fake serial link: the port list, the
// three states, the frames on the wire, and what a reply or an acknowledgement shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "protocol/settings_codec.h"
#include "tests/settings/fake_serial_link.h"
#include "tests/settings/fake_settings_view.h"

using Bytes = FakeSerialLink::Bytes;

namespace {

// COM1, COM3 and COM12.
constexpr std::uint32_t PORTS = (1u << 0) | (1u << 2) | (1u << 11);

// The frame each successful open writes first; openPort and the reopen check both hold the window
// to it.
const Bytes QUERY = {'Q', 'K', 'N', 'R', 0x00, 0x01, 0x01, 0xB0, 0x00, 0x00};
// The set frame for option 0 and the default addresses.
const Bytes DEFAULT_SET = {'Q',  'K',  'N',  'R',  0x00, 0x03, 0xC1, 0xE8, 0x00,
                           0x0F, 0x00, 0x00, 0x00, 0xC3, 0x01, 0xA8, 0xC0, 0x00,
                           0xFF, 0xFF, 0xFF, 0x01, 0x01, 0xA8, 0xC0};

// The option bytes come first, in frame order, then the three addresses as 32-bit values.
SettingsFrame::Settings settingsOf(std::uint8_t option1, std::uint8_t option2, std::uint8_t option3,
                                   std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway) {
    return SettingsFrame::Settings{{option1, option2, option3}, ip, mask, gateway};
}

// 10.1.2.3 / 255.255.0.0 / 10.1.0.254 with option bytes 3, 1, 4.
const SettingsFrame::Settings READER = settingsOf(3, 1, 4, 0x0A010203, 0xFFFF0000, 0x0A0100FE);

// Built in a buffer the size of the link's receive buffer, then cut down to the size
// buildSettingsReply returns.
Bytes reply(const SettingsFrame::Settings& settings, const char* version) {
    Bytes frame(SettingsLink::RECEIVE_CAPACITY);
    int size = SettingsFrame::buildSettingsReply(settings, version, frame.data(),
                                                 static_cast<int>(frame.size()));
    frame.resize(static_cast<size_t>(size));
    return frame;
}

// A valid frame of any type around any payload. Tests use it to send types the window ignores, and
// replies cut short whose checksum still fits.
Bytes frameOf(std::uint8_t type, const Bytes& payload) {
    Bytes frame(SettingsFrame::HEADER_SIZE + payload.size());
    SettingsFrame::build(type, payload.data(), static_cast<int>(payload.size()), frame.data(),
                         static_cast<int>(frame.size()));
    return frame;
}

// An acknowledgement carries no payload.
Bytes ack() {
    return frameOf(SettingsFrame::SET_ACK, {});
}

// The frame Apply is expected to write for these settings.
Bytes setFrame(const SettingsFrame::Settings& settings) {
    Bytes frame(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet(settings, frame.data());
    return frame;
}

// Frames back to back, as if they arrived within one poll.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the window shows of the reader's settings.
struct Shown {
    std::string option;
    std::uint32_t ip, mask, gateway;
    std::string version;
    bool applyEnabled;
    bool operator==(const Shown& o) const {
        return option == o.option && ip == o.ip && mask == o.mask && gateway == o.gateway &&
               version == o.version && applyEnabled == o.applyEnabled;
    }
};

// gtest finds this by argument-dependent lookup and uses it to print a Shown in failure messages,
// with the addresses in hex.
void PrintTo(const Shown& s, std::ostream* os) {
    char line[160];
    std::snprintf(line, sizeof line, "{option \"%s\", %08X / %08X / %08X, version \"%s\", %s}",
                  s.option.c_str(), s.ip, s.mask, s.gateway, s.version.c_str(),
                  s.applyEnabled ? "Apply enabled" : "Apply disabled");
    *os << line;
}

// Before any reply: the first option selected, the fake view's single-space version text, and
// Apply disabled.
const Shown DEFAULTS = {"9600", DEFAULT_IP_ADDRESS, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, " ",
                        false};

class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { start(PORTS); }

    // Each call builds a fresh view, link and window, so loops over cases start every case from
    // the same state.
    void start(std::uint32_t portMask) {
        view_ = FakeSettingsView{};
        link_.reset(portMask);
        window_ = std::make_unique<SettingsWindow>(view_, link_);
        view_.connect(*window_);
        window_->init();
    }

    // Writes are forgotten after the check, so later expectations see only what came after the
    // query.
    void openPort() {
        view_.press(IDC_OPEN_CLOSE);
        ASSERT_TRUE(window_->isPortOpen());
        ASSERT_EQ(link_.writes(), std::vector<Bytes>{QUERY});
        link_.forgetWrites();
    }

    // The ten timer ticks after which whatever arrived is parsed.
    void poll() {
        // POLL_TICKS ticks; received bytes are parsed on the last of them.
        for (std::uint32_t k = 0; k < SettingsLink::POLL_TICKS; ++k) window_->tick();
    }

    void arrive(const Bytes& bytes) {
        link_.receive(bytes);
        poll();
    }

    // The option is the selected text of the option list, empty when nothing is selected.
    Shown shown() {
        return {view_.selectedText(IDC_OPTION), view_.address(IDC_IP_ADDRESS),
                view_.address(IDC_SUBNET_MASK), view_.address(IDC_GATEWAY),
                view_.text(IDC_VERSION),        view_.enabled(IDC_APPLY)};
    }

    FakeSettingsView view_;
    FakeSerialLink link_;
    std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowTest, StartsClosedWithThePortsAscendingAndTheDefaults) {
    EXPECT_TRUE(link_.readerThreadStarted());
    // Bit n of the mask is COM(n+1): bits 0, 2 and 11 give COM1, COM3 and COM12, in ascending
    // order.
    EXPECT_EQ(view_.items(IDC_PORT), (std::vector<std::string>{"COM1", "COM3", "COM12"}));
    EXPECT_EQ(view_.selectedText(IDC_PORT), "COM1");
    EXPECT_EQ(view_.items(IDC_OPTION),
              (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(shown(), DEFAULTS);
    EXPECT_FALSE(view_.touched(IDC_OPEN_CLOSE)) << "the template's text stays";
    EXPECT_FALSE(view_.timerRunning());
    EXPECT_FALSE(window_->isPortOpen());
}

TEST_F(SettingsWindowTest, TheStatesFollowOpenReplyAndClose) {
    struct State {
        const char* after;
        bool open;
        const char* buttonText;
        bool applyEnabled;
        bool timer;
    };
    auto expectState = [&](const State& state) {
        SCOPED_TRACE(state.after);
        EXPECT_EQ(window_->isPortOpen(), state.open);
        EXPECT_EQ(view_.text(IDC_OPEN_CLOSE), state.buttonText);
        EXPECT_EQ(view_.enabled(IDC_APPLY), state.applyEnabled);
        EXPECT_EQ(view_.timerRunning(), state.timer);
    };
    view_.choose(IDC_PORT, 2);
    openPort();
    EXPECT_EQ(link_.openedPath(), "\\\\.\\COM12");
    expectState({"open", true, CLOSE_PORT_TEXT, false, true});
    // Apply becomes usable only once a reply has been taken.
    arrive(reply(READER, "V2.1"));
    expectState({"reply", true, CLOSE_PORT_TEXT, true, true});
    view_.press(IDC_OPEN_CLOSE);
    expectState({"close", false, OPEN_PORT_TEXT, false, false});
    EXPECT_FALSE(link_.isOpen());
    // Open again: a new query, and Apply waits for a new reply.
    view_.press(IDC_OPEN_CLOSE);
    // Only the query: openPort forgot the earlier writes, and the close in between wrote nothing.
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{QUERY});
    expectState({"reopen", true, CLOSE_PORT_TEXT, false, true});
}

TEST_F(SettingsWindowTest, AReplyIsParsedOnTheTenthTickAfterTheQuery) {
    openPort();
    link_.receive(reply(READER, "V2.1"));
    // Ticks one to nine leave the received reply unread.
    for (int k = 1; k < 10; ++k) window_->tick();
    EXPECT_EQ(shown(), DEFAULTS);
    window_->tick();
    // READER's middle option byte is 1, which selects "19200", the second entry in the list.
    EXPECT_EQ(shown(), (Shown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true}));
}

TEST_F(SettingsWindowTest, ApplyWithTheDefaultsSendsTheDocumentedFrame) {
    openPort();
    // Called directly, with no reply taken, so the view still holds the defaults that DEFAULT_SET
    // carries.
    window_->sendSettings();
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{DEFAULT_SET});
}

TEST_F(SettingsWindowTest, ApplySendsTheShownOptionInAllThreeBytesAndTheEditedAddresses) {
    openPort();
    arrive(reply(READER, "V2.1"));
    // The first Apply sends the shown option, index 1, in all three bytes, not the reply's 3, 1,
    // 4.
    view_.press(IDC_APPLY);
    view_.typeAddress(IDC_GATEWAY, 0x0A010001);
    // Index 4 is "115200", hence 4, 4, 4 in the second frame.
    view_.choose(IDC_OPTION, 4);
    view_.press(IDC_APPLY);
    EXPECT_EQ(
        link_.writes(),
        (std::vector<Bytes>{setFrame(settingsOf(1, 1, 1, 0x0A010203, 0xFFFF0000, 0x0A0100FE)),
                            setFrame(settingsOf(4, 4, 4, 0x0A010203, 0xFFFF0000, 0x0A010001))}));
    // The poll restarts with each send: the acknowledgement is read ten ticks later.
    link_.receive(ack());
    // Nine ticks after the second send, the acknowledgement is still unread.
    for (int k = 1; k < 10; ++k) window_->tick();
    EXPECT_TRUE(view_.messages().empty());
    window_->tick();
    EXPECT_EQ(view_.messages().size(), 1u);
}

TEST_F(SettingsWindowTest, AnOpenThatFailsChangesNothingAndSendsNothing) {
    link_.failOpens(true);
    view_.press(IDC_OPEN_CLOSE);
    // The open was tried once, and the failure left the button text, the timer and the fields as
    // they were.
    EXPECT_EQ(link_.openAttempts(), 1);
    EXPECT_FALSE(window_->isPortOpen());
    EXPECT_FALSE(view_.touched(IDC_OPEN_CLOSE));
    EXPECT_FALSE(view_.timerRunning());
    EXPECT_EQ(shown(), DEFAULTS);
    // The next press tries to open again; it does not close.
    link_.failOpens(false);
    // The window still counts itself closed, so this press opens the port.
    view_.press(IDC_OPEN_CLOSE);
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{QUERY});
}

TEST_F(SettingsWindowTest, WithoutComPortsTheListIsEmptyAndOpeningDoesNothing) {
    // An empty port mask gives no items and no selection.
    start(0);
    EXPECT_TRUE(view_.items(IDC_PORT).empty());
    EXPECT_EQ(view_.selection(IDC_PORT), -1);
    view_.press(IDC_OPEN_CLOSE);
    EXPECT_EQ(link_.openAttempts(), 0) << "no port name, no device path to try";
    EXPECT_FALSE(window_->isPortOpen());
    EXPECT_FALSE(view_.touched(IDC_OPEN_CLOSE));
}

TEST_F(SettingsWindowTest, ClosingClearsOnlyTheVersionLabel) {
    openPort();
    arrive(reply(READER, "V2.1"));
    view_.press(IDC_OPEN_CLOSE);
    // The reply's values stay on screen; only the version label is cleared and Apply is disabled.
    EXPECT_EQ(shown(), (Shown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "", false}));
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{}) << "closing sends nothing";
}

TEST_F(SettingsWindowTest, EveryAcknowledgementShowsTheSuccessBoxOnce) {
    openPort();
    arrive(ack());
    // A second poll with nothing new must not show the box again.
    poll();  // nothing new arrived
    ASSERT_EQ(view_.messages().size(), 1u);
    EXPECT_EQ(view_.messages()[0].first, SUCCESS_TEXT);
    EXPECT_EQ(view_.messages()[0].second, SUCCESS_CAPTION);
    // Announced even without a set frame before it, and once more for each further one.
    arrive(ack());
    EXPECT_EQ(view_.messages().size(), 2u);
    // Other types show no box and change nothing.
    for (std::uint8_t type : {1, 3, 5, 0xFF}) arrive(frameOf(type, {0, 0, 0}));
    // A settings reply shows no box either.
    arrive(reply(READER, "V2.1"));
    EXPECT_EQ(view_.messages().size(), 2u);
}

// A reply may straddle two polls, share one with other frames or follow noise: every whole
// frame is taken, in the order it arrived, and an unfinished one waits for its rest.
TEST_F(SettingsWindowTest, EveryWholeFrameIsTakenWhereverThePollsCutTheLine) {
    const Bytes good = reply(READER, "V2.1");
    const Shown readerShown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true};
    struct Case {
        std::string name;
        std::vector<Bytes> polls;  // what arrives before each poll
        bool replyShown;
        std::size_t boxes;
    };
    // Each case gives the bytes that arrive before each poll, whether the reply ends up shown, and
    // how many success boxes appear.
    std::vector<Case> cases = {
        {"a reply and an acknowledgement in one poll", {joined(good, ack())}, true, 1},
        {"an acknowledgement and a reply in one poll", {joined(ack(), good)}, true, 1},
        {"two acknowledgements in one poll", {joined(ack(), ack())}, false, 2},
        {"noise before a reply", {joined({0x00, 'Q', 'K', 0xFF, 'N', 'R'}, good)}, true, 0},
        {"a reply and trailing noise", {joined(good, {0x00})}, true, 0},
        {"a reply in three polls",
         {Bytes(good.begin(), good.begin() + 3), Bytes(good.begin() + 3, good.begin() + 20),
          Bytes(good.begin() + 20, good.end())},
         true,
         0},
        {"a cut-off reply, then a whole one in the same poll",
         {joined(Bytes(good.begin(), good.begin() + 20), good)},
         true,
         0},
        {"a cut-off reply, then an acknowledgement in the next poll",
         {Bytes(good.begin(), good.begin() + 20), ack()},
         false,
         1},
        {"nine bytes of a query, then a reply",
         {Bytes(QUERY.begin(), QUERY.begin() + 9), good},
         true,
         0},
    };
    // Every split point of the reply, from one byte in the first poll up to all but the last byte.
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        cases.push_back({"a reply split after byte " + std::to_string(cut),
                         {Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                          Bytes(good.begin() + static_cast<std::ptrdiff_t>(cut), good.end())},
                         true,
                         0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, so no bytes or boxes carry over between cases.
        start(PORTS);
        openPort();
        for (std::size_t k = 0; k < c.polls.size(); ++k) {
            arrive(c.polls[k]);
            // Until the last poll, a case whose reply will be shown must still show the defaults:
            // part of a frame shows nothing.
            if (k + 1 < c.polls.size() && c.replyShown) {
                EXPECT_EQ(shown(), DEFAULTS) << "before the reply was whole";
            }
        }
        EXPECT_EQ(shown(), c.replyShown ? readerShown : DEFAULTS);
        EXPECT_EQ(view_.messages().size(), c.boxes);
    }
}

TEST_F(SettingsWindowTest, MalformedFramesAreDropped) {
    Bytes good = reply(READER, "V2.1");
    Bytes badChecksum = good;
    // Byte 6 is the checksum's low byte, as the recomputations below write it.
    badChecksum[6] ^= 0x01;
    Bytes badMagic = good;
    // Byte 3 is the last letter of the magic.
    badMagic[3] = 'X';
    // A frame ends where its length field says: a checksum over more bytes than it announces
    // does not make them one frame.
    Bytes shortLength = good;
    // Byte 9 is the length's low byte, so the frame now announces four bytes fewer than follow.
    // The checksum, recomputed from byte 8 to the end, still covers them all.
    shortLength[9] = static_cast<std::uint8_t>(shortLength[9] - 4);
    std::uint16_t crc = Crc16(shortLength.data() + 8, static_cast<int>(shortLength.size()) - 8);
    shortLength[6] = static_cast<std::uint8_t>(crc);
    shortLength[7] = static_cast<std::uint8_t>(crc >> 8);
    // Announcing more than the link can ever hold: noise that happens to hold the magic.
    Bytes hugeLength = good;
    std::swap(hugeLength[8], hugeLength[9]);  // 0x1600 instead of 0x0016
    // The checksum is redone, so only the length is wrong.
    crc = Crc16(hugeLength.data() + 8, static_cast<int>(hugeLength.size()) - 8);
    hugeLength[6] = static_cast<std::uint8_t>(crc);
    hugeLength[7] = static_cast<std::uint8_t>(crc >> 8);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a wrong checksum", badChecksum},
        {"a wrong magic", badMagic},
        {"a length field shorter than the checksummed bytes", shortLength},
        {"a length field beyond the receive buffer", hugeLength},
        {"nine bytes", Bytes(QUERY.begin(), QUERY.begin() + 9)},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(PORTS);
        openPort();
        arrive(c.bytes);
        // A second poll with nothing new: a frame held back while waiting for more bytes must not
        // show up later either.
        poll();
        EXPECT_EQ(shown(), DEFAULTS);
        EXPECT_TRUE(view_.messages().empty());
    }
}

// The success box's modal loop keeps the timer ticking: frames that arrive meanwhile are
// taken then, in order, each acknowledgement with a box of its own.
TEST_F(SettingsWindowTest, PollsGoOnWhileTheSuccessBoxIsOpen) {
    Bytes good = reply(READER, "V2.1");
    openPort();
    // Runs once, inside the first box. The rest of the reply arrives and is polled, then a second
    // acknowledgement opens a second box; that box runs nothing, because whileBoxOpen was cleared
    // before the call.
    view_.whileBoxOpen = [&] {
        arrive(Bytes(good.begin() + 5, good.end()));
        EXPECT_EQ(shown().version, "V2.1") << "the reply's rest was taken while the box was open";
        arrive(ack());
    };
    // One acknowledgement and the reply's first five bytes arrive in the same poll; the box opens
    // for the acknowledgement.
    arrive(joined(ack(), Bytes(good.begin(), good.begin() + 5)));
    EXPECT_EQ(shown(), (Shown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true}));
    // One box for each acknowledgement: the outer box and the one opened inside it.
    EXPECT_EQ(view_.messages().size(), 2u);
}

TEST_F(SettingsWindowTest, BytesFromBeforeAnOpenAreNotPartOfItsExchange) {
    Bytes good = reply(READER, "V2.1");
    openPort();
    // The window's poll takes in twenty bytes of a reply, then the port is closed and opened
    // again.
    arrive(Bytes(good.begin(), good.begin() + 20));
    view_.press(IDC_OPEN_CLOSE);
    view_.press(IDC_OPEN_CLOSE);
    // The rest of the old reply would complete it; after the reopen it is noise.
    arrive(Bytes(good.begin() + 20, good.end()));
    // The old part was dropped on reopen, so the rest alone completes nothing.
    EXPECT_EQ(shown().applyEnabled, false);
    // A whole reply that follows the noise is still taken.
    arrive(good);
    EXPECT_EQ(shown(), (Shown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true}));
}

TEST_F(SettingsWindowTest, AShortReplyShowsOnlyTheFieldsItCarries) {
    // A reply cut after `size` bytes (checksum over what is there). Whatever the link holds
    // beyond those bytes must never reach the screen.
    Bytes full = reply(READER, "V2.1");
    struct Case {
        int size;
        Shown expected;
    };
    const std::uint32_t ip = 0x0A010203, mask = 0xFFFF0000, gateway = 0x0A0100FE;
    // The payload is the full reply's bytes from offset 10 up to size. At size 10 the payload is
    // empty, yet Apply is still enabled and the version label is cleared. The option needs byte
    // 11, the IP is whole at 17 and the gateway at 25. The fake link fills the rest of the receive
    // buffer with 'X', so any read past the frame would show up in the version.
    const Case cases[] = {
        {10, {"9600", DEFAULT_IP_ADDRESS, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, "", true}},
        {11, {"9600", DEFAULT_IP_ADDRESS, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, "", true}},
        {12, {"19200", DEFAULT_IP_ADDRESS, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, "", true}},
        {16, {"19200", DEFAULT_IP_ADDRESS, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, "", true}},
        {17, {"19200", ip, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, "", true}},
        {24, {"19200", ip, mask, DEFAULT_GATEWAY, "", true}},
        {25, {"19200", ip, mask, gateway, "", true}},
        {27, {"19200", ip, mask, gateway, "V2", true}},  // no NUL among the received bytes
        {29, {"19200", ip, mask, gateway, "V2.1", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply of " + std::to_string(c.size) + " bytes");
        start(PORTS);
        openPort();
        // frameOf recomputes the checksum, so each cut frame is still a valid frame.
        arrive(frameOf(SettingsFrame::SETTINGS_REPLY,
                       Bytes(full.begin() + 10, full.begin() + c.size)));
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(SettingsWindowTest, AnOptionByteOutsideTheListKeepsTheOperatorsChoice) {
    // Values past the list's five entries, whose last index is 4.
    for (std::uint8_t option : {5, 0x7F, 0xFF}) {
        SCOPED_TRACE("option byte " + std::to_string(option));
        start(PORTS);
        // The operator's choice, index 2 or "38400", made before the reply arrives.
        view_.choose(IDC_OPTION, 2);
        openPort();
        // The out-of-list value goes in the middle option byte, the one the window shows.
        arrive(reply(settingsOf(0, option, 0, 0x0A010203, 0xFFFF0000, 0x0A0100FE), "V2.1"));
        EXPECT_EQ(shown(), (Shown{"38400", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true}));
        view_.press(IDC_APPLY);
        // Apply sends the kept choice in all three bytes, together with the reply's addresses.
        EXPECT_EQ(
            link_.writes(),
            std::vector<Bytes>{setFrame(settingsOf(2, 2, 2, 0x0A010203, 0xFFFF0000, 0x0A0100FE))});
    }
}

TEST_F(SettingsWindowTest, ApplySendsNothingWhileAFieldIsBlankOrNoOptionIsSelected) {
    struct Case {
        const char* name;
        // Spoils one input after the reply; a blank field makes the fake view's getAddress return
        // false.
        void (*spoil)(FakeSettingsView&);
    };
    const Case cases[] = {
        {"blank IP field", [](FakeSettingsView& v) { v.blankAddressField(IDC_IP_ADDRESS); }},
        {"blank mask field", [](FakeSettingsView& v) { v.blankAddressField(IDC_SUBNET_MASK); }},
        {"blank gateway field", [](FakeSettingsView& v) { v.blankAddressField(IDC_GATEWAY); }},
        {"no option", [](FakeSettingsView& v) { v.choose(IDC_OPTION, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(PORTS);
        openPort();
        arrive(reply(READER, "V2.1"));
        // Applied after the reply, which leaves Apply enabled, so the press below reaches the
        // window.
        c.spoil(view_);
        view_.press(IDC_APPLY);
        // Nothing may be written.
        EXPECT_EQ(link_.writes(), std::vector<Bytes>{});
    }
}

}  // namespace
