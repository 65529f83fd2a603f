// Each readercfg UI test starts its own readercfg.exe under Wine and operates it through the UI
// driver. tests/ui/readercfg_ui_test.sh runs the tests in a prefix whose only COM ports are
// the ones it lays for them:
//   COM1 - COM21   a null-modem line; readersim.exe serves the reader's settings port on COM21
//   COM12 - COM22  a null-modem line; the test plays the reader on COM22 itself, byte by byte
//   COM2           backed by a file the test holds open: a port another program has
//   COM5           backed by a file, free until a test takes it
// and, in a second run, no COM port at all (ReadercfgWithoutPorts). Wine lets a second program
// open a serial line that one already holds, but refuses to open a file for reading and
// writing while another program holds it without sharing: the busy ports are files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "tests/ui/readercfg_window.h"
#include "tools/uidriver/ui_driver.h"

using Bytes = std::vector<std::uint8_t>;

constexpr int READERSIM_PORT = 1;
constexpr int READERSIM_FAR_PORT = 21;
constexpr int TEST_READER_PORT = 12;
constexpr int TEST_READER_FAR_PORT = 22;
constexpr int HELD_PORT = 2;
constexpr int FREE_FILE_PORT = 5;

// The window polls what arrived every tenth tick of a 10 ms timer; Wine, a relay process and
// a loaded machine stretch that, so waits allow seconds.
constexpr int REPLY_WAIT_MS = 5000;

// Starts, inspects and closes one readercfg; every test ends by closing the main window and
// expecting exit code 0.
class ReadercfgUi : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void startReadercfg();
    HWND control(int id);
    std::string text(int id) { return ui::text(control(id)); }
    bool click(int id) { return ui::click(control(id)); }
    bool waitForText(int id, const std::string& expected, int timeoutMs = REPLY_WAIT_MS);
    // Chooses the port list's entry with this name.
    bool selectPort(const std::string& name);
    // The message box readercfg shows, once it is there (null if none comes).
    HWND awaitMessageBox(int timeoutMs = REPLY_WAIT_MS);

    ui::Program program_;
    HWND main_ = nullptr;
};

using ReadercfgWithoutPorts = ReadercfgUi;

// The ports in place: readersim on COM21, the test's reader end on COM22, COM2 held. readercfg
// starts after all of them.
class ReadercfgWithPorts : public ReadercfgUi {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Reads what readercfg sent to COM12: up to `expected` bytes, or what came before the line
    // fell quiet.
    Bytes receive(std::size_t expected);
    void send(const Bytes& bytes);
    // True once readersim's log has a line containing `fragment`.
    bool waitForReadersim(const std::string& fragment, int timeoutMs = REPLY_WAIT_MS);
    std::string readersimLog();
    // Opens the port as another program would, for reading and sharing nothing; null if that
    // fails. The caller closes it.
    static HANDLE hold(int port);

    serial::Port reader_;
    HANDLE held_ = nullptr;
    // Appended to readersim's command line; a fixture sets it before SetUp.
    std::string readersimMoreOptions_;
    ui::Program readersim_;
    std::string readersimLogPath_;
};
