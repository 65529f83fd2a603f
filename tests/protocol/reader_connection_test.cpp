#include "protocol/reader_connection.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/protocol/connection_fixture.h"

namespace {

// The frames the link sends; reader_codec_test pins their bytes.
Bytes loginRequestFrame() {
    std::uint8_t frame[LOGIN_FRAME_SIZE];
    int size = ReaderCodec::encodeLoginRequest(DEFAULT_USER, DEFAULT_PASSWORD, frame);
    return Bytes(frame, frame + size);
}

Bytes heartbeatFrame() {
    std::uint8_t frame[HEARTBEAT_FRAME_SIZE];
    return Bytes(frame, frame + ReaderCodec::encodeHeartbeat(frame));
}

const Bytes HEARTBEAT = heartbeatFrame();

}  // namespace

using ReaderConnectionTest = ConnectionFixture;

TEST_F(ReaderConnectionTest, SilentReaderGetsLoginsOnTicks1_4_7AndNoHeartbeat) {
    openTo(1);
    for (int tick = 1; tick <= 13; ++tick) {
        std::vector<Bytes> sent = tickAndCollect();
        if (tick % 3 == 1) {
            ASSERT_EQ(sent.size(), 1u) << "tick " << tick;
            EXPECT_EQ(sent[0], loginRequestFrame());
        } else {
            EXPECT_TRUE(sent.empty()) << "tick " << tick;
        }
    }
    EXPECT_TRUE(traceCapture::contains("\r\n登陆请求"));
    EXPECT_EQ(connection.isLoggedIn(), 0);
}

TEST_F(ReaderConnectionTest, AnsweredHeartbeatsEveryTenTicksKeepTheLinkUp) {
    openTo(2);
    logIn();  // tick 1
    for (int tick = 2; tick <= 45; ++tick) {
        std::vector<Bytes> sent = tickAndCollect();
        if (tick % 10 == 4) {
            ASSERT_EQ(sent.size(), 1u) << "tick " << tick;
            EXPECT_EQ(sent[0], HEARTBEAT);
            reader->sendFrame(HeartbeatAck, {0x00});
        } else {
            EXPECT_TRUE(sent.empty()) << "tick " << tick;
        }
        ASSERT_EQ(connection.isLoggedIn(), 1) << "tick " << tick;
    }
#ifdef TAGMON_LITE
    EXPECT_FALSE(traceCapture::contains("\r\nrcv heart beat ack."));
#else
    EXPECT_TRUE(traceCapture::contains("\r\nrcv heart beat ack."));
#endif
    EXPECT_TRUE(traceCapture::contains("\r\nlogin ok."));
}

TEST_F(ReaderConnectionTest, ThirtiethSilentTickLogsOutAndLoginFollowsTwoTicksLater) {
    openTo(3);
    logIn();  // tick 1
    for (int tick = 2; tick <= 37; ++tick) {
        std::vector<Bytes> sent = tickAndCollect();
        bool heartbeatTick = tick == 4 || tick == 14 || tick == 24;
        bool loginTick = tick == 33 || tick == 36;
        ASSERT_EQ(sent.size(), heartbeatTick || loginTick ? 1u : 0u) << "tick " << tick;
        if (heartbeatTick) {
            EXPECT_EQ(sent[0], HEARTBEAT);
        }
        if (loginTick) {
            EXPECT_EQ(sent[0], loginRequestFrame());
        }
        EXPECT_EQ(connection.isLoggedIn(), tick < 31 ? 1 : 0) << "tick " << tick;
    }
}

// Frames the monitor does not act on still prove the reader alive.
TEST_F(ReaderConnectionTest, AnyValidFrameResetsTheSilenceCount) {
    openTo(4);
    logIn();
    const std::uint8_t types[] = {0, 1, 4, 6, 9, 12, 255};
    for (std::uint8_t type : types) {
        for (int k = 0; k < 20; ++k) connection.tick();
        ASSERT_GE(connection.silenceTickCount(), 20);
        reader->sendFrame(type, {0x00});
        ASSERT_TRUE(eventually([&] { return connection.silenceTickCount() == 0; }))
            << "type " << int(type);
    }
    EXPECT_EQ(connection.isLoggedIn(), 1);
    // A datagram with an empty payload is no sign of life. A bad frame behind it tells, by
    // its trace text, when both have been handled.
    for (int k = 0; k < 5; ++k) connection.tick();
    traceCapture::clear();
    reader->send(makeFrame(HeartbeatAck, {}));
    reader->send({'X', 'K', 'R', 'F', 0, 5, 0, 0, 0, 1, 0});
    ASSERT_TRUE(eventually([&] { return traceCapture::contains("\r\nmsg head error"); }));
    EXPECT_EQ(connection.silenceTickCount(), 5);
}

TEST_F(ReaderConnectionTest, LoginRepliesAndTheirResultCodes) {
    openTo(5);
    std::vector<Bytes> sent = tickAndCollect();
    ASSERT_EQ(sent.size(), 1u);
    struct Case {
        Bytes payload;
        const char* traceText;
    } refusals[] = {
        {{0x01, 0x00}, "\r\nlogin fail."},
        {{0x00, 0x01}, "\r\nlogin fail."},
        {{0x00}, nullptr},  // too short to hold a result code: dropped unread
    };
    for (const Case& c : refusals) {
        traceCapture::clear();
        reader->sendFrame(LoginReply, c.payload);
        sendMarkerAndWait();
        EXPECT_EQ(connection.isLoggedIn(), 0);
        EXPECT_EQ(traceCapture::contains("\r\nlogin fail."), c.traceText != nullptr);
    }
    reader->sendFrame(LoginReply, {0x00, 0x00, 0x77});  // further bytes are not read
    ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
}

TEST_F(ReaderConnectionTest, TagReportFiltersAndFields) {
    openTo(6);
    ASSERT_EQ(tickAndCollect().size(), 1u);  // not logged in: reports count all the same
    const Bytes seven{1, 2, 3, 4, 5, 6, 7};
    Bytes longer = tagReportPayload(2, 202, 0x20, {0x99}, -10);
    longer.insert(longer.end() - 1, {0x55, 0x66});  // more than 7 + n: RSSI still last
    longer.back() = static_cast<std::uint8_t>(-55);
    Bytes shortOfExtra = tagReportPayload(4, 404, 0x60, {0x01}, -40);  // says 3, has 1

    reader->sendFrame(TagReport, tagReportPayload(33, 133, 0x00, {}, -30));
    reader->sendFrame(TagReport, tagReportPayload(34, 134, 0x00, {}, -30));
    reader->sendFrame(TagReport, tagReportPayload(255, 255, 0x00, {}, -30));
    reader->sendFrame(TagReport, tagReportPayload(1, 14, 14, {}, -30));
    reader->sendFrame(TagReport, tagReportPayload(1, 13, 13, {}, -30));
    reader->sendFrame(TagReport, tagReportPayload(1, 15, 15, {}, -30));
    reader->sendFrame(TagReport, tagReportPayload(1, 46, 46, {0xAB}, -30));
    reader->sendFrame(TagReport, tagReportPayload(3, 303, 0xE0, seven, -80));
    reader->sendFrame(TagReport, longer);
    reader->sendFrame(TagReport, shortOfExtra);
    reader->sendFrame(TagReport, {5, 0, 0, 1});  // no room for state or RSSI
    sendMarkerAndWait();

    std::vector<std::pair<std::uint32_t, int>> keys;
    for (int k = 0; k < table.count(); ++k) {
        TagRowView row = table.rowView(k);
        keys.emplace_back(row.tagId, row.station);
    }
    const std::vector<std::pair<std::uint32_t, int>> expected{
        {13, 1}, {15, 1}, {46, 1}, {133, 33}, {202, 2}, {303, 3}, {0xFFFFFF00u, 0}};
    EXPECT_EQ(keys, expected);

    TagRowView full = table.rowView(5);
    EXPECT_EQ(full.state, 0xE0);
    EXPECT_EQ(Bytes(full.extra, full.extra + 7), seven);
    EXPECT_EQ(full.distance, 10000);             // RSSI -80 from the last byte
    EXPECT_EQ(table.rowView(4).distance, 1000);  // -55, the datagram's last byte
    EXPECT_EQ(table.rowView(4).extra[0], 0x99);
}

TEST_F(ReaderConnectionTest, OversizedDatagramIsNeverProcessed) {
    openTo(7);
    ASSERT_EQ(tickAndCollect().size(), 1u);
    traceCapture::clear();
    Bytes payload = tagReportPayload(1, 77, 0, {}, -30);
    payload.insert(payload.end() - 1, 1100, 0x11);  // 1117-byte valid frame, n = 0
    reader->send(makeFrame(TagReport, payload));
    reader->send(makeFrame(TagReport, tagReportPayload(1, 78, 0, {}, -30)));  // handled after
    ASSERT_TRUE(eventually([&] { return table.count() == 1; }));
    EXPECT_EQ(table.rowView(0).tagId, 78u);
    EXPECT_TRUE(traceCapture::texts().empty());  // not even cut and rejected as "len wrong"
}

TEST_F(ReaderConnectionTest, AcknowledgementsOnlyLeaveTraceTexts) {
    openTo(8);
    logIn();
    const std::pair<std::uint8_t, const char*> acks[] = {{TagAlertAck, "\r\nrcv lable ser ack."},
                                                         {TagAlertReject, "\r\nrcv lable ser rej."},
                                                         {SmsAck, "\r\nrcv SMS ACK."},
                                                         {SmsReject, "\r\nrcv SMS REJ."}};
    for (const auto& ack : acks) reader->sendFrame(ack.first, {0x00});
    sendMarkerAndWait();
    for (const auto& ack : acks) {
#ifdef TAGMON_LITE
        EXPECT_FALSE(traceCapture::contains(ack.second));
#else
        EXPECT_TRUE(traceCapture::contains(ack.second)) << ack.second;
#endif
    }
    EXPECT_EQ(table.count(), 1);
}

TEST_F(ReaderConnectionTest, AfterCloseNothingIsSentAndAReopenLogsInAgain) {
    openTo(9);
    logIn();
    connection.close();
    EXPECT_EQ(connection.isLoggedIn(), 0);
    EXPECT_TRUE(traceCapture::contains("关闭udp端口\r\n"));
    for (int k = 0; k < 12; ++k) connection.tick();
    EXPECT_TRUE(reader->drain(100).empty());

    connection.open(address.c_str());
    logIn();  // first tick after the new open
}

// Stop quickly followed by start, many times: each time exactly one receive thread must be
// reading the new socket, or the login reply is never seen.
TEST_F(ReaderConnectionTest, QuickStopStartKeepsOneReceiverOnTheNewSocket) {
    openTo(10);
    for (int round = 0; round < 15; ++round) {
        connection.close();
        connection.open(address.c_str());
        logIn();
        reader->sendFrame(TagReport,
                          tagReportPayload(1, static_cast<std::uint32_t>(round), 0, {}, -30));
        ASSERT_TRUE(eventually([&] { return table.count() == round + 1; })) << round;
    }
}

// Start-up code may run again (a panel set up a second time): it must leave a running receive
// thread in place, or the link would stop hearing the reader after the next frame.
TEST_F(ReaderConnectionTest, StartingTheSocketLayerAgainKeepsTheReceiverRunning) {
    openTo(11);
    ReaderConnection::initNetwork();
    logIn();
    for (std::uint32_t tagId = 1; tagId <= 3; ++tagId) {
        reader->sendFrame(TagReport, tagReportPayload(1, tagId, 0, {}, -30));
        ASSERT_TRUE(eventually([&] { return table.count() == static_cast<int>(tagId); }))
            << "tag " << tagId;
    }
}

// A reader reports every tag of a full table back to back, faster than the receive thread
// takes them: the socket must hold the rest until it catches up, so every report lands.
TEST_F(ReaderConnectionTest, BackToBackBurstOfAFullTableLandsWhole) {
    openTo(12);
    logIn();
    for (int k = 0; k < TAG_CAPACITY; ++k)
        reader->sendFrame(TagReport, tagReportPayload(k % (STATION_MAX + 1),
                                                      static_cast<std::uint32_t>(k), 0, {}, -30));
    bool whole = eventually([&] { return table.count() == TAG_CAPACITY; }, 20000);
    // What a socket is granted here, to tell a system cap from a fault of the monitor.
    net::SocketHandle probe = net::openUdp({0, 0});
    int granted = net::setReceiveBuffer(probe, SOCKET_RECEIVE_QUEUE);
    net::closeSocket(probe);
    EXPECT_TRUE(whole) << table.count() << " of " << TAG_CAPACITY << " landed; a socket is "
                       << "granted " << granted << " bytes of receive buffer here";
}

// The observer a console program hangs on the link: it sees each accepted frame once, after
// the connection has handled it (a report is already in the table), and no rejected datagram.
TEST_F(ReaderConnectionTest, ObserverSeesAcceptedFramesAfterTheConnectionHandledThem) {
    struct Seen {
        explicit Seen(const TagTable& observed) : table(observed) {}
        const TagTable& table;
        std::mutex mutex;  // the observer runs on the receive thread
        std::vector<std::uint8_t> types;
        bool reportWasInTable = false;
        std::vector<std::uint8_t> copy() {
            std::lock_guard<std::mutex> hold(mutex);
            return types;
        }
    } seen{table};
    connection.close();
    connection.setFrameObserver(
        [](void* context, const ReaderCodec::Received& frame) {
            auto* seen = static_cast<Seen*>(context);
            TagRowView row;
            bool inTable = frame.type == TagReport && seen->table.findRow(77, 2, &row);
            std::lock_guard<std::mutex> hold(seen->mutex);
            seen->types.push_back(frame.type);
            if (frame.type == TagReport) seen->reportWasInTable = inTable;
        },
        &seen);
    openTo(13);
    logIn();
    Bytes broken = makeFrame(SmsAck, {0x00});
    broken[6] ^= 0xFF;  // checksum
    reader->send(broken);
    reader->sendFrame(TagReport, tagReportPayload(2, 77, 0, {}, -30));
    reader->sendFrame(SmsReject, {0x00});
    // No early return: the observer must be removed before `seen` goes.
    EXPECT_TRUE(eventually([&] { return seen.copy().size() >= 3; }));
    connection.close();
    connection.setFrameObserver(nullptr, nullptr);
    EXPECT_EQ(seen.copy(), (std::vector<std::uint8_t>{LoginReply, TagReport, SmsReject}));
    EXPECT_TRUE(seen.reportWasInTable);
}
