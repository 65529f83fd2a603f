// The simulator's UDP side against the monitor's own connection and tag table.
#include <gtest/gtest.h>

#include "tests/support/trace_capture.h"
#include "tests/tools/readersim/sim_fixture.h"

using UdpEngineTest = SimFixture;

// Host 1 gives this test an address of its own. The fixture's defaults give five tags with ids 100
// to 199 on stations 1 and 2, which every table row must respect.
TEST_F(UdpEngineTest, MonitorLogsInHeartbeatsAreAnsweredReportsFillTheTable) {
    startReader(1);
    openMonitor();
    ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    EXPECT_TRUE(log.contains("login user \"admin\" password \"472916\": accepted (0)"));
    // The table needs several report rounds to hold all five tags, so the wait is 3000 ms.
    ASSERT_TRUE(eventually([&] { return table.count() == 5; }, 3000)) << table.count();
    for (std::int32_t k = 0; k < table.count(); ++k) {
        TagRowView row = table.rowView(k);
        EXPECT_GE(row.tagId, 100u);
        EXPECT_LE(row.tagId, 199u);
        EXPECT_GE(row.station, 1);
        EXPECT_LE(row.station, 2);
    }
    // Ticks 2..4: the fourth sends the first heartbeat.
    for (int tick = 2; tick <= 4; ++tick) connection.tick();
    EXPECT_TRUE(eventually([this] { return log.contains("heartbeat: acknowledged"); }));
}

// Without reports, only the acknowledgement can reset the monitor's silence count: it has to
// be a frame the monitor accepts.
TEST_F(UdpEngineTest, HeartbeatAckCountsAsASignOfLife) {
    // With no tags there are no reports, so the heartbeat acknowledgement is the only traffic
    // coming back.
    startReader(2, [](SimOptions& o) { o.tagCount = 0; });
    openMonitor();
    ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    for (int tick = 2; tick <= 4; ++tick) connection.tick();
    ASSERT_TRUE(eventually([this] { return log.contains("heartbeat: acknowledged"); }))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(eventually([&] { return connection.silenceTickCount() == 0; }))
        << connection.silenceTickCount();
    // The monitor's own trace confirms it parsed the frame as a heartbeat acknowledgement.
    EXPECT_TRUE(traceCapture::contains("\r\nrcv heart beat ack."));
}

TEST_F(UdpEngineTest, RefusedLoginKeepsTheMonitorLoggedOut) {
    // Refuses every login with code 5, which the monitor must treat as a failed login.
    startReader(3, [](SimOptions& o) { o.refuseLoginCode = 5; });
    openMonitor();
    ASSERT_TRUE(eventually([this] { return log.contains("refused (5)"); }));
    EXPECT_TRUE(eventually([&] { return traceCapture::contains("\r\nlogin fail."); }));
    EXPECT_EQ(connection.isLoggedIn(), 0);
}

TEST_F(UdpEngineTest, CheckedLoginAcceptsTheMonitorsCredentialsOnly) {
    startReader(4, [](SimOptions& o) { o.checkLogin = true; });
    openMonitor();
    EXPECT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    // The first reader is stopped and joined before the second starts. startReader assigns a new
    // std::thread to engine, and assigning over a joinable thread calls std::terminate.
    connection.close();
    stop = true;
    engine.join();

    // The flag is shared with the next engine thread, so it is cleared first; otherwise that
    // thread would be handed a stop already raised.
    stop = false;
    startReader(5, [](SimOptions& o) {
        o.checkLogin = true;
        // This password differs from the "472916" the monitor sends, so the check refuses with
        // code 2.
        o.password = "000000";
    });
    openMonitor();
    ASSERT_TRUE(eventually([this] { return log.contains("refused (2)"); }));
    EXPECT_EQ(connection.isLoggedIn(), 0);
}

TEST_F(UdpEngineTest, TagCommandsAreLoggedAndAnswered) {
    startReader(6, [](SimOptions& o) { o.rejectSms = true; });
    openMonitor();
    ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    // Cleared after login, so the trace checks below see only the answers to these commands.
    traceCapture::clear();
    connection.sendTagAlert(33, 305419896, ALERT_ON);
    connection.sendTagAlert(33, 305419896, ALERT_OFF);
    // Tag 0xFFFFFFFF is logged as 4294967295, the top of the unsigned range.
    connection.sendSms(7, 0xFFFFFFFFu, 30000, "hello");
    EXPECT_TRUE(eventually([this] {
        return log.contains("alert station 33 tag 305419896 on: acknowledged") &&
               log.contains("alert station 33 tag 305419896 off: acknowledged") &&
               log.contains("sms station 7 tag 4294967295 number 30000 time ") &&
               log.contains("text \"hello\": rejected");
    }));
    EXPECT_TRUE(eventually([&] {
        return traceCapture::contains("\r\nrcv lable ser ack.") &&
               traceCapture::contains("\r\nrcv SMS REJ.");
    }));
}

// Malformed datagrams mixed into the reports are caught by each of the monitor's checks and
// leave no trace in the table.
TEST_F(UdpEngineTest, FaultsAreDroppedByTheMonitorAndTheTagsStillArrive) {
    // Half the datagrams are malformed, and 400 reports per second make the monitor's head, length
    // and checksum errors all show up within the 4000 ms wait.
    startReader(7, [](SimOptions& o) {
        o.faultPercent = 50;
        o.reportsPerSecond = 400;
    });
    openMonitor();
    ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    EXPECT_TRUE(eventually(
        [] {
            return traceCapture::contains("\r\nmsg head error") &&
                   traceCapture::contains("\r\nlen wrong") &&
                   traceCapture::contains("\r\ncrc error");
        },
        4000));
    EXPECT_TRUE(eventually([&] { return table.count() == 5; }));
    EXPECT_GT(reader->malformedSent(), 0u);
    EXPECT_GT(reader->reportsSent(), 0u);
    // Every row still holds an id from the configured range, so no malformed datagram added a row.
    for (std::int32_t k = 0; k < table.count(); ++k) {
        std::uint32_t id = table.rowView(k).tagId;
        EXPECT_TRUE(id >= 100 && id <= 199) << id;
    }
}

TEST_F(UdpEngineTest, ReportsStopWhenTheClientFallsSilentAndResumeWhenItSpeaks) {
    // The reader forgets a client silent for one second. Nothing ticks the connection after login,
    // so no heartbeats go out and reports stop.
    startReader(8, [](SimOptions& o) { o.forgetSeconds = 1; });
    openMonitor();
    ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    ASSERT_TRUE(eventually([this] { return log.contains("reports: stopped"); }, 3000));
    EXPECT_FALSE(reader->reporting());
    std::uint64_t sent = reader->reportsSent();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reader->reportsSent(), sent);

    // A single alert from the client counts as speaking again: reports restart, and more than five
    // new ones must follow.
    connection.sendTagAlert(1, 100, ALERT_OFF);
    EXPECT_TRUE(eventually([this, sent] { return reader->reportsSent() > sent + 5; }));
}

TEST_F(UdpEngineTest, BusyPortIsReportedNotFatal) {
    startReader(9);
    // A copy of the options, so it uses the same address and port; the expected error shows the
    // port as 4099. A separate quiet log keeps the second reader's lines out of the fixture's log.
    SimOptions second = options;
    Log quiet(nullptr);
    UdpReader again(second, quiet);
    std::string error;
    EXPECT_FALSE(again.open(error));
    EXPECT_NE(error.find("cannot listen on " + address + ":4099"), std::string::npos) << error;
}
