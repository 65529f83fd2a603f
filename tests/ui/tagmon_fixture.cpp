/*
 * Runs one tagmon.exe per test and drives it as a user would. SetUp starts the program, finds its
 * main window by process and class, and waits for the panel's start button. TearDown closes the
 * window and expects the process to exit with code 0 in time; otherwise it kills the process and
 * records a failure. The helpers wrap the UI driver and a FakeReader. openReader retries until the
 * reader's port is free, awaitFrame filters the monitor's datagrams by type, and startAndLogIn
 * runs the login exchange that most tests need before sending reports.
 */
#include "tests/ui/tagmon_fixture.h"

#ifndef TAGMON_EXE
#error "TAGMON_EXE names the tagmon.exe under test"
#endif

namespace {

// The login request as it must appear on the wire, checksum included (reader_codec_test pins
// its bytes).
Bytes expectedLoginRequest() {
    std::uint8_t frame[LOGIN_FRAME_SIZE];
    // Only the size the encoder returns is kept out of the fixed LOGIN_FRAME_SIZE buffer.
    int size = ReaderCodec::encodeLoginRequest(DEFAULT_USER, DEFAULT_PASSWORD, frame);
    return Bytes(frame, frame + size);
}

}  // namespace

std::unique_ptr<FakeReader> openReader(int host) {
    auto reader = std::make_unique<FakeReader>(testAddress(UI_BLOCK, host));
    // Retries 150 times at 100 ms, about 15 s, then returns the last reader even if it is unbound;
    // startAndLogIn asserts bound().
    for (int attempt = 0; !reader->bound() && attempt < 150; ++attempt) {
        Sleep(100);
        reader = std::make_unique<FakeReader>(testAddress(UI_BLOCK, host));
    }
    return reader;
}

Bytes awaitFrame(FakeReader& reader, std::uint8_t type, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        // The remaining time is recomputed on every pass. Unsigned tick subtraction keeps the
        // elapsed time right across a GetTickCount wrap.
        int left = timeoutMs - static_cast<int>(GetTickCount() - start);
        if (left <= 0) return {};
        Bytes datagram = reader.receive(left);
        // An empty datagram means the wait ran out, so it ends the search early.
        if (datagram.empty()) return {};
        // Byte 5 is the frame type; shorter datagrams are skipped instead of being read past their
        // end.
        if (datagram.size() > 5 && datagram[5] == type) return datagram;
    }
}

void TagmonUi::SetUp() {
    if (!ui::windowsCanBeCreated())
        GTEST_SKIP() << "no window can be created here: Wine needs an X display (set DISPLAY to "
                        "a running X server or Xvfb)";
    ASSERT_TRUE(ui::startProgram(TAGMON_EXE, &program_)) << "cannot start " << TAGMON_EXE;
    main_ = ui::waitForTopWindow(program_.pid, tagmon::MAIN_CLASS);
    ASSERT_NE(main_, nullptr) << "tagmon shows no window of class " << tagmon::MAIN_CLASS;
    // The panel can appear after the main window, so its start button is polled for.
    ASSERT_TRUE(ui::waitUntil([&] { return control(tagmon::START_BUTTON) != nullptr; }))
        << "the monitor panel is missing";
}

void TagmonUi::TearDown() {
    // No process means SetUp skipped or failed to start one, so there is nothing to close.
    if (!program_.process) return;
    // A test may already have closed the window itself.
    if (IsWindow(main_)) ui::requestClose(main_);
    long code = ui::waitForExit(program_, ui::DEFAULT_TIMEOUT_MS);
    // A negative code means the process did not exit within the timeout.
    if (code < 0) {
        ui::terminate(program_);
        ADD_FAILURE() << "tagmon was still running after its window was closed";
        return;
    }
    EXPECT_EQ(code, 0) << "tagmon's exit code";
    ui::release(program_);
}

HWND TagmonUi::control(int id) {
    return ui::findControl(main_, id);
}

std::vector<std::string> TagmonUi::row(int r) {
    std::vector<std::string> cells;
    for (int id : tagmon::ROW_IDS[r]) cells.push_back(text(id));
    return cells;
}

bool TagmonUi::waitForText(int id, const std::string& expected, int timeoutMs) {
    return ui::waitUntil([&] { return text(id) == expected; }, timeoutMs);
}

void TagmonUi::startAndLogIn(FakeReader& reader, const std::string& address) {
    ASSERT_TRUE(reader.bound())
        << "the fake reader cannot bind " << address << ":" << READER_PORT
        << ": under Wine that takes the port on every loopback address, so any other program "
        << "using the port is in the way";
    ASSERT_TRUE(ui::setIpAddress(control(tagmon::IP_ADDRESS), address));
    // Reading the address back shows the control accepted it before start is pressed.
    ASSERT_EQ(text(tagmon::IP_ADDRESS), address);
    ASSERT_TRUE(click(tagmon::START_BUTTON));
    Bytes login = awaitFrame(reader, LoginRequest, 2 * TICK_WAIT_MS);
    // The request is compared byte for byte, checksum included.
    ASSERT_EQ(login, expectedLoginRequest()) << "login request";
    reader.sendFrame(LoginReply, {0x00, 0x00});
    ASSERT_TRUE(waitForText(tagmon::CONNECTION_TEXT, tagmon::CONNECTED))
        << "status after an accepted login: " << text(tagmon::CONNECTION_TEXT);
}

void TagmonUi::sendTag(FakeReader& reader, int station, std::uint32_t tagId, std::uint8_t state,
                       const Bytes& extra, std::int8_t rssi) {
    reader.sendFrame(TagReport, tagReportPayload(station, tagId, state, extra, rssi));
}
