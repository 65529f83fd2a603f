// The settings window's logic against a fake view and a fake serial link: the port list, the
// three states, the frames on the wire, and what a reply or an acknowledgement shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "settings/settings_frame.h"
#include "tests/settings/fake_serial_link.h"
#include "tests/settings/fake_settings_view.h"

using Bytes = FakeSerialLink::Bytes;

namespace {

// COM1, COM3 and COM12.
constexpr std::uint32_t PORTS = (1u << 0) | (1u << 2) | (1u << 11);

const Bytes QUERY = {'Q', 'K', 'N', 'R', 0x00, 0x01, 0x01, 0xB0, 0x00, 0x00};
// The set frame for option 0 and the default addresses.
const Bytes DEFAULT_SET = {'Q',  'K',  'N',  'R',  0x00, 0x03, 0xC1, 0xE8, 0x00,
                           0x0F, 0x00, 0x00, 0x00, 0xC3, 0x01, 0xA8, 0xC0, 0x00,
                           0xFF, 0xFF, 0xFF, 0x01, 0x01, 0xA8, 0xC0};

SettingsFrame::Settings settingsOf(std::uint8_t option1, std::uint8_t option2, std::uint8_t option3,
                                   std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway) {
    return SettingsFrame::Settings{{option1, option2, option3}, ip, mask, gateway};
}

// 10.1.2.3 / 255.255.0.0 / 10.1.0.254 with option bytes 3, 1, 4.
const SettingsFrame::Settings READER = settingsOf(3, 1, 4, 0x0A010203, 0xFFFF0000, 0x0A0100FE);

Bytes reply(const SettingsFrame::Settings& settings, const char* version) {
    Bytes frame(SettingsLink::RECEIVE_CAPACITY);
    int size = SettingsFrame::buildSettingsReply(settings, version, frame.data(),
                                                 static_cast<int>(frame.size()));
    frame.resize(static_cast<size_t>(size));
    return frame;
}

Bytes frameOf(std::uint8_t type, const Bytes& payload) {
    Bytes frame(SettingsFrame::HEADER_SIZE + payload.size());
    SettingsFrame::build(type, payload.data(), static_cast<int>(payload.size()), frame.data(),
                         static_cast<int>(frame.size()));
    return frame;
}

Bytes ack() {
    return frameOf(SettingsFrame::SET_ACK, {});
}

Bytes setFrame(const SettingsFrame::Settings& settings) {
    Bytes frame(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet(settings, frame.data());
    return frame;
}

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

void PrintTo(const Shown& s, std::ostream* os) {
    char line[160];
    std::snprintf(line, sizeof line, "{option \"%s\", %08X / %08X / %08X, version \"%s\", %s}",
                  s.option.c_str(), s.ip, s.mask, s.gateway, s.version.c_str(),
                  s.applyEnabled ? "Apply enabled" : "Apply disabled");
    *os << line;
}

const Shown DEFAULTS = {"9600", DEFAULT_IP_ADDRESS, DEFAULT_SUBNET_MASK, DEFAULT_GATEWAY, " ",
                        false};

class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { start(PORTS); }

    void start(std::uint32_t portMask) {
        view_ = FakeSettingsView{};
        link_.reset(portMask);
        window_ = std::make_unique<SettingsWindow>(view_, link_);
        view_.connect(*window_);
        window_->init();
    }

    void openPort() {
        view_.press(IDC_OPEN_CLOSE);
        ASSERT_TRUE(window_->isPortOpen());
        ASSERT_EQ(link_.writes(), std::vector<Bytes>{QUERY});
        link_.forgetWrites();
    }

    // The ten timer ticks after which whatever arrived is parsed.
    void poll() {
        for (std::uint32_t k = 0; k < SettingsLink::POLL_TICKS; ++k) window_->tick();
    }

    void arrive(const Bytes& bytes) {
        link_.receive(bytes);
        poll();
    }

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
    arrive(reply(READER, "V2.1"));
    expectState({"reply", true, CLOSE_PORT_TEXT, true, true});
    view_.press(IDC_OPEN_CLOSE);
    expectState({"close", false, OPEN_PORT_TEXT, false, false});
    EXPECT_FALSE(link_.isOpen());
    // Open again: a new query, and Apply waits for a new reply.
    view_.press(IDC_OPEN_CLOSE);
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{QUERY});
    expectState({"reopen", true, CLOSE_PORT_TEXT, false, true});
}

TEST_F(SettingsWindowTest, AReplyIsParsedOnTheTenthTickAfterTheQuery) {
    openPort();
    link_.receive(reply(READER, "V2.1"));
    for (int k = 1; k < 10; ++k) window_->tick();
    EXPECT_EQ(shown(), DEFAULTS);
    window_->tick();
    EXPECT_EQ(shown(), (Shown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true}));
}

TEST_F(SettingsWindowTest, ApplyWithTheDefaultsSendsTheDocumentedFrame) {
    openPort();
    window_->sendSettings();
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{DEFAULT_SET});
}

TEST_F(SettingsWindowTest, ApplySendsTheShownOptionInAllThreeBytesAndTheEditedAddresses) {
    openPort();
    arrive(reply(READER, "V2.1"));
    view_.press(IDC_APPLY);
    view_.typeAddress(IDC_GATEWAY, 0x0A010001);
    view_.choose(IDC_OPTION, 4);
    view_.press(IDC_APPLY);
    EXPECT_EQ(
        link_.writes(),
        (std::vector<Bytes>{setFrame(settingsOf(1, 1, 1, 0x0A010203, 0xFFFF0000, 0x0A0100FE)),
                            setFrame(settingsOf(4, 4, 4, 0x0A010203, 0xFFFF0000, 0x0A010001))}));
    // The poll restarts with each send: the acknowledgement is read ten ticks later.
    link_.receive(ack());
    for (int k = 1; k < 10; ++k) window_->tick();
    EXPECT_TRUE(view_.messages().empty());
    window_->tick();
    EXPECT_EQ(view_.messages().size(), 1u);
}

TEST_F(SettingsWindowTest, AnOpenThatFailsChangesNothingAndSendsNothing) {
    link_.failOpens(true);
    view_.press(IDC_OPEN_CLOSE);
    EXPECT_EQ(link_.openAttempts(), 1);
    EXPECT_FALSE(window_->isPortOpen());
    EXPECT_FALSE(view_.touched(IDC_OPEN_CLOSE));
    EXPECT_FALSE(view_.timerRunning());
    EXPECT_EQ(shown(), DEFAULTS);
    // The next press tries to open again; it does not close.
    link_.failOpens(false);
    view_.press(IDC_OPEN_CLOSE);
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{QUERY});
}

TEST_F(SettingsWindowTest, WithoutComPortsTheListIsEmptyAndOpeningDoesNothing) {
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
    EXPECT_EQ(shown(), (Shown{"19200", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "", false}));
    EXPECT_EQ(link_.writes(), std::vector<Bytes>{}) << "closing sends nothing";
}

TEST_F(SettingsWindowTest, EveryAcknowledgementShowsTheSuccessBoxOnce) {
    openPort();
    arrive(ack());
    poll();  // nothing new arrived
    ASSERT_EQ(view_.messages().size(), 1u);
    EXPECT_EQ(view_.messages()[0].first, SUCCESS_TEXT);
    EXPECT_EQ(view_.messages()[0].second, SUCCESS_CAPTION);
    // Announced even without a set frame before it, and once more for each further one.
    arrive(ack());
    EXPECT_EQ(view_.messages().size(), 2u);
    // Other types show no box and change nothing.
    for (std::uint8_t type : {1, 3, 5, 0xFF}) arrive(frameOf(type, {0, 0, 0}));
    arrive(reply(READER, "V2.1"));
    EXPECT_EQ(view_.messages().size(), 2u);
}

TEST_F(SettingsWindowTest, MalformedOrMergedFramesAreDroppedWhole) {
    Bytes good = reply(READER, "V2.1");
    Bytes badChecksum = good;
    badChecksum[6] ^= 0x01;
    Bytes badMagic = good;
    badMagic[3] = 'X';
    // Right magic, nine bytes: too short to carry a checksum.
    Bytes nine(QUERY.begin(), QUERY.begin() + 9);
    struct Case {
        const char* name;
        std::vector<Bytes> polls;  // what arrives before each poll
    };
    const Case cases[] = {
        {"two frames in one poll", {joined(good, ack())}},
        {"a reply and trailing noise", {joined(good, {0x00})}},
        {"a reply split across two polls",
         {Bytes(good.begin(), good.begin() + 12), Bytes(good.begin() + 12, good.end())}},
        {"a wrong checksum", {badChecksum}},
        {"a wrong magic", {badMagic}},
        {"nine bytes", {nine}},
        {"nothing", {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(PORTS);
        openPort();
        for (const Bytes& bytes : c.polls) arrive(bytes);
        EXPECT_EQ(shown(), DEFAULTS);
        EXPECT_TRUE(view_.messages().empty());
    }
}

TEST_F(SettingsWindowTest, AReplyIsTakenByItsChecksumNotItsLengthField) {
    openPort();
    Bytes frame = reply(READER, "V2.1");
    std::swap(frame[8], frame[9]);  // length 0x1600 instead of 0x0016
    std::uint16_t crc = Crc16(frame.data() + 8, static_cast<int>(frame.size()) - 8);
    frame[6] = static_cast<std::uint8_t>(crc);
    frame[7] = static_cast<std::uint8_t>(crc >> 8);
    arrive(frame);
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
        arrive(frameOf(SettingsFrame::SETTINGS_REPLY,
                       Bytes(full.begin() + 10, full.begin() + c.size)));
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(SettingsWindowTest, AnOptionByteOutsideTheListKeepsTheOperatorsChoice) {
    for (std::uint8_t option : {5, 0x7F, 0xFF}) {
        SCOPED_TRACE("option byte " + std::to_string(option));
        start(PORTS);
        view_.choose(IDC_OPTION, 2);
        openPort();
        arrive(reply(settingsOf(0, option, 0, 0x0A010203, 0xFFFF0000, 0x0A0100FE), "V2.1"));
        EXPECT_EQ(shown(), (Shown{"38400", 0x0A010203, 0xFFFF0000, 0x0A0100FE, "V2.1", true}));
        view_.press(IDC_APPLY);
        EXPECT_EQ(
            link_.writes(),
            std::vector<Bytes>{setFrame(settingsOf(2, 2, 2, 0x0A010203, 0xFFFF0000, 0x0A0100FE))});
    }
}

TEST_F(SettingsWindowTest, ApplySendsNothingWhileAFieldIsBlankOrNoOptionIsSelected) {
    struct Case {
        const char* name;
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
        c.spoil(view_);
        view_.press(IDC_APPLY);
        EXPECT_EQ(link_.writes(), std::vector<Bytes>{});
    }
}

}  // namespace
