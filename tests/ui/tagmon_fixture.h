// Each UI test starts its own tagmon.exe, operates it through the UI driver and plays the
// reader with a FakeReader on a loopback address of its own.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "tests/support/fake_reader.h"
#include "tests/ui/tagmon_window.h"
#include "tools/uidriver/ui_driver.h"

// The tick is one second; waits allow about half as much again, and more where Wine has to
// start something.
constexpr int TICK_WAIT_MS = 2500;
// How long the monitor has to stay silent to show that it sends nothing more.
constexpr int QUIET_MS = 1500;

// A fake reader at testAddress(UI_BLOCK, host). Wine binds a datagram socket on any loopback
// address other than 127.0.0.1 to the wildcard address, so under Wine only one socket on the
// reader's port can exist at a time: each test holds one reader, and waits up to 15 s for the
// port if another program has it.
std::unique_ptr<FakeReader> openReader(int host);

// The next datagram of `type` from the monitor, skipping others (heartbeats, logins); empty
// if none arrives in time.
Bytes awaitFrame(FakeReader& reader, std::uint8_t type, int timeoutMs);

class TagmonUi : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    HWND control(int id);
    std::string text(int id) { return ui::text(control(id)); }
    std::string cell(int row, tagmon::Column column) { return text(tagmon::ROW_IDS[row][column]); }
    std::vector<std::string> row(int r);
    bool waitForText(int id, const std::string& expected, int timeoutMs = TICK_WAIT_MS);
    bool click(int id) { return ui::click(control(id)); }

    // Enters the address, presses start, checks the login request byte for byte, accepts it
    // and waits for the panel to show the connection.
    void startAndLogIn(FakeReader& reader, const std::string& address);
    void sendTag(FakeReader& reader, int station, std::uint32_t tagId, std::uint8_t state,
                 const Bytes& extra, std::int8_t rssi);

    ui::Program program_;
    HWND main_ = nullptr;
};
