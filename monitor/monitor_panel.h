// The monitor panel's logic: start/stop, the tag alert, the SMS, paging and the
// formatting of the tag grid. It reaches the window system only through PanelView, so the
// same code runs behind the Win32 dialog and behind the tests' fake view.
#pragma once
#include <cstdint>

#include "protocol/reader_codec.h"
#include "tags/tag_table.h"

// What the panel needs from its window: control texts and enabled states by control id, the
// one-second timer, and repainting one grid cell.
class PanelView {
  public:
    virtual ~PanelView() = default;
    virtual void setText(int controlId, const char* text) = 0;
    // Copies at most capacity - 1 bytes of the control's text and a terminating zero.
    virtual void getText(int controlId, char* buffer, int capacity) = 0;
    virtual void enable(int controlId, bool enabled) = 0;
    virtual void startTimer() = 0;  // timer PANEL_TIMER_ID, every PANEL_TIMER_MS
    virtual void stopTimer() = 0;
    virtual void repaintCell(int controlId) = 0;
};

constexpr int PANEL_TIMER_ID = 1;
constexpr int PANEL_TIMER_MS = 1000;

constexpr int GRID_COLUMNS = 7;
constexpr int GRID_ROWS = 12;                                    // rows per page
constexpr int GRID_CELL_COUNT = GRID_COLUMNS * (GRID_ROWS + 1);  // header row first
constexpr int SMS_NUMBER_MAX = 30000;

// Buffer sizes for reading the panel's inputs, terminator included.
constexpr int IP_TEXT_CAPACITY = 20;
constexpr int NUMBER_TEXT_CAPACITY = 20;
// The message edit is read with room for the request's whole text field, terminator
// included, so at most SMS_TEXT_MAX - 1 bytes reach the request.
constexpr int SMS_TEXT_CAPACITY = SMS_TEXT_MAX;
constexpr int CELL_TEXT_CAPACITY = 63;

constexpr const char* DEFAULT_READER_IP = "192.168.1.195";

// How a grid cell is filled; the colours are 0xRRGGBB.
enum CellFill { CELL_HEADER, CELL_OFFLINE, CELL_NORMAL };
constexpr std::uint32_t HEADER_RGB = 0xC8C8C8;
constexpr std::uint32_t OFFLINE_RGB = 0xFF0000;
constexpr std::uint32_t NORMAL_RGB = 0xFFFFFF;
constexpr std::uint32_t PANEL_RGB = 0xF0F0F0;

class ReaderConnection;

class MonitorPanel {
  public:
    // Control ids of the grid cells: the header row, then row 0, row 1, ...; row r's cell in
    // column k has index GRID_COLUMNS * (r + 1) + k.
    static const int gridCellIds[GRID_CELL_COUNT];

    // A panel over `table` and the `connection` that fills it. The view, the table and the
    // connection must outlive the panel.
    MonitorPanel(PanelView& view, TagTable& table, ReaderConnection& connection);
    MonitorPanel(const MonitorPanel&) = delete;
    MonitorPanel& operator=(const MonitorPanel&) = delete;

    // Panel start-up: buttons, default reader address; once the view's controls exist.
    void init();

    // A command from one of the panel's controls; ids the panel does not own are ignored.
    void command(int controlId);
    void startOrStop();
    void toggleAlert();
    void sendMessage();  // does nothing in the lite build
    void nextPage();
    void previousPage();

    // The one-second timer.
    void tick();

    void showStatus(bool connected, std::int32_t total, std::int32_t offline);
    void redraw();
    void fillRow(int row, const TagRowView& view);
    void clearRow(int row);

    // Index of the grid cell with this control id, or -1.
    static int cellIndexOf(int controlId);
    CellFill cellFill(int cellIndex) const;

    // Operator input: blanks, an optional sign, then digits up to the first other character;
    // no digits reads as 0. Out-of-range values saturate.
    static std::int32_t parseSigned(const char* text);
    // The same for a tag id; a leading minus negates the value modulo 2^32.
    static std::uint32_t parseUnsigned(const char* text);
    // As parseSigned, but false for a number beyond the signed 32-bit range: where a saturated
    // value would name something else (another tag), the input is refused instead.
    static bool parseSignedInRange(const char* text, std::int32_t* value);

  private:
    void start();
    void stop();
    void showCurrentStatus();
    void showAlertStopped();
    void setCell(int row, int column, const char* text);
    void setNumber(int controlId, std::int32_t value);
    bool readInput(int controlId, char* buffer, int capacity);

    PanelView& view_;
    TagTable& table_;
    ReaderConnection& connection_;
    bool started_ = false;
    bool alertActive_ = false;
    std::int32_t alertTagId_ = 0;
    std::int32_t alertStation_ = 0;
    std::int32_t page_ = 0;
    bool cellOffline_[GRID_CELL_COUNT] = {};
};
