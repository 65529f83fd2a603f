// The panel with a live link to a scripted reader on a loopback address: what the alert and
// send buttons put on the wire, and the status box around a stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor/monitor_panel.h"
#include "monitor/tagmon_resource.h"
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "tests/monitor/fake_panel_view.h"
#include "tests/support/fake_reader.h"

namespace {

constexpr int TYPE_OFFSET = 5;

class PanelLinkTest : public ::testing::Test {
  protected:
    void SetUp() override { panel.init(); }
    void TearDown() override {
        if (view.text(IDC_START) == "停止") panel.command(IDC_START);
    }

    void startWithReader(int host) {
        std::string address = testAddress(PANEL_BLOCK, host);
        reader = std::make_unique<FakeReader>(address);
        ASSERT_TRUE(reader->bound()) << address;
        view.type(IDC_READER_IP, address);
        panel.command(IDC_START);
    }

    // The first tick sends the login request; the reader accepts it.
    void logIn() {
        panel.tick();
        Bytes login = reader->receive();
        ASSERT_GT(login.size(), static_cast<size_t>(TYPE_OFFSET));
        ASSERT_EQ(login[TYPE_OFFSET], LoginRequest);
        reader->sendFrame(LoginReply, {0x00, 0x00});
        ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    }

    // Every frame of `type` that reaches the reader until the line goes quiet.
    std::vector<Bytes> received(std::uint8_t type) {
        std::vector<Bytes> frames;
        for (const Bytes& frame : reader->drain()) {
            if (frame.size() > TYPE_OFFSET && frame[TYPE_OFFSET] == type) frames.push_back(frame);
        }
        return frames;
    }

    // The action bytes (ALERT_ON / ALERT_OFF) of the alert requests that arrived.
    std::vector<int> alertActions() {
        std::vector<int> actions;
        for (const Bytes& frame : received(TagAlertRequest)) {
            EXPECT_EQ(frame,
                      makeFrame(TagAlertRequest, {0x21, 0x12, 0x34, 0x56, 0x78, 0x01, frame.back()},
                                FLAGS_COMMAND));
            actions.push_back(frame.back());
        }
        return actions;
    }

    FakePanelView view;
    TagTable table;
    ReaderConnection connection{table};
    MonitorPanel panel{view, table, connection};
    std::unique_ptr<FakeReader> reader;
};

TEST_F(PanelLinkTest, StopShowsTheLinkClosed) {
    startWithReader(11);
    logIn();
    panel.tick();
    EXPECT_EQ(view.text(IDC_STATUS_CONNECTION), "已连接");
    panel.command(IDC_START);
    EXPECT_EQ(view.text(IDC_STATUS_CONNECTION), "未连接");
}

TEST_F(PanelLinkTest, AlertRepeatsEveryTickUntilSwitchedOff) {
    startWithReader(12);
    view.type(IDC_ALERT_TAG_ID, "305419896");
    view.type(IDC_ALERT_STATION, "33");
    panel.command(IDC_ALERT);  // before the login: held back, but kept on
    logIn();                   // the login was the first and only frame
    EXPECT_EQ(alertActions(), std::vector<int>{});

    view.type(IDC_ALERT_TAG_ID, "1");  // the id captured at the press stays in use
    panel.tick();
    panel.tick();
    EXPECT_EQ(alertActions(), (std::vector<int>{ALERT_ON, ALERT_ON}));

    panel.command(IDC_ALERT);
    panel.tick();
    EXPECT_EQ(alertActions(), std::vector<int>{ALERT_OFF});

    // A stop ends a running alert without an off request.
    view.type(IDC_ALERT_TAG_ID, "305419896");
    panel.command(IDC_ALERT);
    panel.command(IDC_START);
    EXPECT_EQ(alertActions(), std::vector<int>{ALERT_ON});
}

// An id beyond the signed range used to saturate and alert tag 2147483647, another tag.
TEST_F(PanelLinkTest, AnAlertIdBeyondTheSignedRangeSendsNothing) {
    startWithReader(15);
    logIn();
    struct Case {
        const char* tagId;
        Bytes idBytes;  // empty: refused
    };
    const Case cases[] = {
        {"2147483647", {0x7F, 0xFF, 0xFF, 0xFF}},
        {"0002147483647", {0x7F, 0xFF, 0xFF, 0xFF}},
        {"2147483647 ", {0x7F, 0xFF, 0xFF, 0xFF}},
        {"0", {0x00, 0x00, 0x00, 0x00}},
        {"2147483648", {}},
        {"4294967296", {}},
        {"99999999999", {}},
        {"00000002147483648", {}},
    };
    view.type(IDC_ALERT_STATION, "3");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("id \"") + c.tagId + '"');
        view.type(IDC_ALERT_TAG_ID, c.tagId);
        panel.command(IDC_ALERT);
        std::vector<Bytes> sent = received(TagAlertRequest);
        if (c.idBytes.empty()) {
            EXPECT_EQ(sent, std::vector<Bytes>{});
            EXPECT_EQ(view.text(IDC_ALERT), "启动");
            EXPECT_TRUE(view.enabled(IDC_ALERT_TAG_ID));
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], makeFrame(TagAlertRequest,
                                     {0x03, c.idBytes[0], c.idBytes[1], c.idBytes[2], c.idBytes[3],
                                      0x01, ALERT_ON},
                                     FLAGS_COMMAND));
        panel.command(IDC_ALERT);
        EXPECT_EQ(received(TagAlertRequest).size(), 1u) << "the off request";
    }
}

#ifndef TAGMON_LITE
TEST_F(PanelLinkTest, SendsTheMessageAsTyped) {
    startWithReader(13);
    logIn();
    view.type(IDC_SMS_TAG_ID, "-1");
    view.type(IDC_SMS_STATION, "33");
    view.type(IDC_SMS_NUMBER, "30000");
    view.type(IDC_SMS_TEXT, "你好" + std::string(150, 'x'));
    panel.command(IDC_SEND);

    std::vector<Bytes> sent = received(SmsRequest);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& frame = sent[0];
    ASSERT_EQ(frame.size(), 134u);
    const std::uint8_t* payload = frame.data() + FRAME_HEADER_SIZE;
    EXPECT_EQ(Bytes(payload, payload + 7), (Bytes{0x21, 0xFF, 0xFF, 0xFF, 0xFF, 0x75, 0x30}));
    // The text field holds what fits the panel's 110-byte buffer: 109 bytes, then zeros.
    std::string expected = ("你好" + std::string(150, 'x')).substr(0, SMS_TEXT_CAPACITY - 1);
    EXPECT_EQ(payload[13], SMS_TEXT_CAPACITY - 1);
    EXPECT_EQ(std::string(payload + 14, payload + 14 + expected.size()), expected);
    EXPECT_EQ(payload[14 + expected.size()], 0);

    struct Case {
        const char* tagId;
        const char* station;
        const char* number;
        bool accepted;
    };
    const Case cases[] = {
        {"", "1", "1", false},      {"5", "34", "1", false}, {"5", "-1", "1", false},
        {"5", "1", "30001", false}, {"5", "1", "-1", false}, {"abc", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tagId) + "/" + c.station + "/" + c.number);
        view.type(IDC_SMS_TAG_ID, c.tagId);
        view.type(IDC_SMS_STATION, c.station);
        view.type(IDC_SMS_NUMBER, c.number);
        view.type(IDC_SMS_TEXT, "");
        panel.command(IDC_SEND);
        sent = received(SmsRequest);
        ASSERT_EQ(sent.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            payload = sent[0].data() + FRAME_HEADER_SIZE;
            EXPECT_EQ(Bytes(payload, payload + 7), (Bytes{0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(payload[13], 0);
        }
    }
}
#endif

}  // namespace
