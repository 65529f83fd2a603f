// The settings tool's window logic: the port list, the open/close toggle, the query and the
// set frame, and showing a reader's reply. It reaches the window system only through
// SettingsView and the port only through a SettingsLink, so the same code runs behind the
// Win32 dialog and behind the tests' fakes.
#pragma once
#include <cstdint>

#include "protocol/settings_stream.h"
#include "settings/settings_link.h"

// What the logic needs from its window: control texts and enabled states by control id, the
// two comboboxes, the three IP address controls, the poll timer and the one message box.
class SettingsView {
  public:
    virtual ~SettingsView() = default;
    virtual void setText(int controlId, const char* text) = 0;
    // Copies at most capacity - 1 bytes of the control's text and a terminating zero.
    virtual void getText(int controlId, char* buffer, int capacity) = 0;
    virtual void enable(int controlId, bool enabled) = 0;
    virtual void addItem(int comboId, const char* text) = 0;
    // An index outside the list leaves the combobox with no selection, as a Win32 one does.
    virtual void select(int comboId, int index) = 0;
    // The selected entry, or -1 when there is none.
    virtual int selection(int comboId) = 0;
    // Addresses are 32-bit values with the first dotted octet most significant.
    virtual void setAddress(int controlId, std::uint32_t address) = 0;
    // False when one of the control's four fields is blank.
    virtual bool getAddress(int controlId, std::uint32_t* address) = 0;
    virtual void startTimer() = 0;  // timer SETTINGS_TIMER_ID, every SETTINGS_TIMER_MS
    virtual void stopTimer() = 0;
    // A modal box with an OK button only and no owner window.
    virtual void showMessage(const char* text, const char* caption) = 0;
};

constexpr int SETTINGS_TIMER_ID = 1;
constexpr int SETTINGS_TIMER_MS = 10;

// The port combobox's text is read into this many bytes, terminator included.
constexpr int PORT_TEXT_CAPACITY = 10;

constexpr int OPTION_ENTRY_COUNT = 5;
extern const char* const OPTION_TEXTS[OPTION_ENTRY_COUNT];

constexpr std::uint32_t DEFAULT_IP_ADDRESS = 0xC0A801C3;   // 192.168.1.195
constexpr std::uint32_t DEFAULT_SUBNET_MASK = 0xFFFFFF00;  // 255.255.255.0
constexpr std::uint32_t DEFAULT_GATEWAY = 0xC0A80101;      // 192.168.1.1

constexpr const char* OPEN_PORT_TEXT = "打开串口";
constexpr const char* CLOSE_PORT_TEXT = "关闭串口";
constexpr const char* SUCCESS_TEXT = "参数设定成功！";
constexpr const char* SUCCESS_CAPTION = "标题";

class SettingsWindow {
  public:
    // The view and the link must outlive the window.
    SettingsWindow(SettingsView& view, SettingsLink& link);
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Window start-up, once the view's controls exist: the serial reader thread, the port
    // list, the default addresses and option, Apply disabled.
    void init();

    // A command from one of the window's controls; ids it does not own are ignored.
    void command(int controlId);
    void toggleOpen();
    void sendQuery();
    void sendSettings();

    // The poll timer: on every tenth tick the frames that arrived whole are taken, in order; an
    // unfinished one waits for the next poll.
    void tick();
    void parseSettingsFrame();

    bool isPortOpen() const { return portOpen_; }

  private:
    void fillPortList();
    void openPort();
    void closePort();
    void showReply(const std::uint8_t* bytes, int size);

    SettingsView& view_;
    SettingsLink& link_;
    bool portOpen_ = false;
    int portCount_ = 0;
    int ports_[SettingsLink::MAX_PORTS] = {};  // COM numbers, ascending
    // What the polls took from the link: a frame that straddles two polls waits here for its
    // rest, and every whole frame comes out in order.
    SettingsStream received_;
};
