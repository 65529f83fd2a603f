/*
 * MonitorPanel turns operator commands and the one-second timer into calls on the reader
 * connection and the tag table, and shows the table one page of GRID_ROWS rows at a time through
 * PanelView. start opens the link, resets the table, grid and alert, then starts the timer; stop
 * halts the table, draws its last state, closes the link and stops the timer. tick ages the table,
 * ticks the connection and resends an active alert. fillRow records which cells belong to offline
 * tags in cellOffline_, and cellFill reads those flags when a cell is painted.
 */
#include "monitor/monitor_panel.h"

#include <cstdio>

#include "monitor/tagmon_resource.h"
#include "protocol/reader_connection.h"
#include "tags/variant.h"

// clang-format off
#define GRID_ROW(r) \
    IDC_ROW##r##_NUMBER, IDC_ROW##r##_STATION, IDC_ROW##r##_TAG_ID, IDC_ROW##r##_BATTERY, \
    IDC_ROW##r##_EXTRA, IDC_ROW##r##_DISTANCE, IDC_ROW##r##_ACTIVE
// Thirteen groups of seven ids, header first, so the array has exactly GRID_CELL_COUNT (91)
// entries; row 2, column 3 sits at index 7 * 3 + 3 = 24.
const int MonitorPanel::gridCellIds[GRID_CELL_COUNT] = {
    IDC_HEAD_NUMBER, IDC_HEAD_STATION, IDC_HEAD_TAG_ID, IDC_HEAD_BATTERY,
    IDC_HEAD_EXTRA, IDC_HEAD_DISTANCE, IDC_HEAD_ACTIVE,
    GRID_ROW(0), GRID_ROW(1), GRID_ROW(2), GRID_ROW(3), GRID_ROW(4), GRID_ROW(5),
    GRID_ROW(6), GRID_ROW(7), GRID_ROW(8), GRID_ROW(9), GRID_ROW(10), GRID_ROW(11),
};
#undef GRID_ROW
// clang-format on

namespace {

constexpr const char* START_TEXT = "开始";
constexpr const char* STOP_TEXT = "停止";
constexpr const char* ALERT_START_TEXT = "启动";
constexpr const char* ALERT_STOP_TEXT = "停止";
constexpr const char* CONNECTED_TEXT = "已连接";
constexpr const char* DISCONNECTED_TEXT = "未连接";
constexpr const char* LOW_BATTERY_TEXT = "欠压";
constexpr const char* BATTERY_OK_TEXT = "正常";

// The + 1 skips the header row: row 0 starts at index 7, row 11 at 84.
int firstCellOfRow(int row) {
    return GRID_COLUMNS * (row + 1);
}

// Both ends are inclusive; a negative or saturated parse result fails here.
bool isStation(std::int32_t station) {
    return station >= 0 && station <= STATION_MAX;
}

}  // namespace

MonitorPanel::MonitorPanel(PanelView& view, TagTable& table, ReaderConnection& connection)
    : view_(view), table_(table), connection_(connection) {}

void MonitorPanel::setCell(int row, int column, const char* text) {
    // Callers keep row within 0..GRID_ROWS-1 and column within 0..GRID_COLUMNS-1; only fillRow and
    // clearRow check the row.
    int controlId = gridCellIds[firstCellOfRow(row) + column];
    view_.setText(controlId, text);
    // The cell is repainted even when its text is unchanged, because its offline colour may have
    // changed.
    view_.repaintCell(controlId);
}

void MonitorPanel::setNumber(int controlId, std::int32_t value) {
    // Sixteen bytes hold any 32-bit value, the longest being "-2147483648" plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    view_.setText(controlId, text);
}

// Reads a control's text, always terminated; false when it is empty.
bool MonitorPanel::readInput(int controlId, char* buffer, int capacity) {
    // Cleared first, so the buffer reads as empty if the view writes nothing.
    buffer[0] = '\0';
    view_.getText(controlId, buffer, capacity);
    buffer[capacity - 1] = '\0';
    return buffer[0] != '\0';
}

void MonitorPanel::showCurrentStatus() {
    showStatus(connection_.isLoggedIn() != 0, table_.count(), table_.offlineCount());
}

void MonitorPanel::showAlertStopped() {
    alertActive_ = false;
    view_.setText(IDC_ALERT, ALERT_START_TEXT);
    view_.enable(IDC_ALERT_TAG_ID, true);
}

void MonitorPanel::start() {
    char ipText[IP_TEXT_CAPACITY];
    readInput(IDC_READER_IP, ipText, IP_TEXT_CAPACITY);
    connection_.open(ipText);
    started_ = true;

    view_.enable(IDC_READER_IP, false);
    view_.enable(IDC_ALERT, true);
    // Resets alertActive_, so a new session never inherits an alert from the last one.
    showAlertStopped();
    view_.setText(IDC_START, STOP_TEXT);
    if constexpr (Variant::HAS_SMS) view_.enable(IDC_SEND, true);

    table_.restart();
    page_ = 0;
    // Until the first redraw the status reads disconnected with zero tags.
    showStatus(false, 0, 0);
    // clearRow also clears every offline flag left from the previous session.
    for (int row = 0; row < GRID_ROWS; ++row) clearRow(row);
    // The timer starts last, so the first tick sees the reset table and page.
    view_.startTimer();
}

void MonitorPanel::stop() {
    started_ = false;
    // Halting before the redraw makes the page show the table's final state.
    table_.halt();
    redraw();
    connection_.close();
    // The redraw above ran while the link was still up; without this the status box would
    // keep saying "connected" until the operator pages or starts again.
    showCurrentStatus();

    view_.stopTimer();
    view_.enable(IDC_ALERT, false);
    if constexpr (Variant::HAS_SMS) view_.enable(IDC_SEND, false);
    showAlertStopped();  // no ALERT_OFF: the link is closed already
    view_.enable(IDC_READER_IP, true);
    view_.setText(IDC_START, START_TEXT);
}

void MonitorPanel::init() {
    view_.enable(IDC_ALERT, false);
    if constexpr (Variant::HAS_SMS) view_.enable(IDC_SEND, false);
    view_.setText(IDC_READER_IP, DEFAULT_READER_IP);
}

void MonitorPanel::command(int controlId) {
    switch (controlId) {
        case IDC_START:
            startOrStop();
            break;
        case IDC_ALERT:
            toggleAlert();
            break;
        case IDC_SEND:
            // The lite panel has no send button; a stray command with its id does nothing.
            if constexpr (Variant::HAS_SMS) sendMessage();
            break;
        case IDC_NEXT_PAGE:
            nextPage();
            break;
        case IDC_PREVIOUS_PAGE:
            previousPage();
            break;
        default:
            break;
    }
}

void MonitorPanel::startOrStop() {
    if (started_) {
        stop();
    } else {
        start();
    }
}

void MonitorPanel::toggleAlert() {
    if (alertActive_) {
        // The stored station and tag are used, not the fields' current text.
        connection_.sendTagAlert(alertStation_, static_cast<std::uint32_t>(alertTagId_), ALERT_OFF);
        showAlertStopped();
        return;
    }
    char text[NUMBER_TEXT_CAPACITY];
    // An empty tag id field does nothing.
    if (!readInput(IDC_ALERT_TAG_ID, text, NUMBER_TEXT_CAPACITY)) return;
    std::int32_t tagId = 0;
    // "4294967296" is refused rather than saturated to another tag's id, and any negative id is
    // refused too.
    if (!parseSignedInRange(text, &tagId) || tagId < 0) return;
    readInput(IDC_ALERT_STATION, text, NUMBER_TEXT_CAPACITY);
    // "99999999999" saturates to INT32_MAX and then fails isStation.
    std::int32_t station = parseSigned(text);
    if (!isStation(station)) return;

    alertTagId_ = tagId;
    alertStation_ = station;
    alertActive_ = true;
    view_.setText(IDC_ALERT, ALERT_STOP_TEXT);
    view_.enable(IDC_ALERT_TAG_ID, false);
    // While alertActive_ stays true, tick resends ALERT_ON every second.
    connection_.sendTagAlert(station, static_cast<std::uint32_t>(tagId), ALERT_ON);
}

void MonitorPanel::sendMessage() {
    // The lite build has no SMS request to call.
    if constexpr (Variant::HAS_SMS) {
        char text[NUMBER_TEXT_CAPACITY];
        if (!readInput(IDC_SMS_TAG_ID, text, NUMBER_TEXT_CAPACITY)) return;
        // A leading minus wraps: "-1" becomes 4294967295.
        std::uint32_t tagId = parseUnsigned(text);
        readInput(IDC_SMS_STATION, text, NUMBER_TEXT_CAPACITY);
        std::int32_t station = parseSigned(text);
        if (!isStation(station)) return;
        readInput(IDC_SMS_NUMBER, text, NUMBER_TEXT_CAPACITY);
        std::int32_t messageNumber = parseSigned(text);
        // Message numbers 0 through SMS_NUMBER_MAX are accepted.
        if (messageNumber < 0 || messageNumber > SMS_NUMBER_MAX) return;

        char message[SMS_TEXT_CAPACITY];
        readInput(IDC_SMS_TEXT, message, SMS_TEXT_CAPACITY);
        connection_.sendSms(station, tagId, messageNumber, message);
    }
}

void MonitorPanel::nextPage() {
    // Moves only when the next page would hold at least one row: with 24 tags, page 1 shows rows
    // 12–23, and since 2 * 12 < 24 is false, page 2 is never reached.
    if ((page_ + 1) * GRID_ROWS < table_.count()) {
        ++page_;
        redraw();
    }
}

void MonitorPanel::previousPage() {
    if (page_ > 0) {
        --page_;
        redraw();
    }
}

void MonitorPanel::tick() {
    // The grid is redrawn only when age returns true; the connection is ticked every second either
    // way.
    if (table_.age()) redraw();
    connection_.tick();
    if (alertActive_) {
        connection_.sendTagAlert(alertStation_, static_cast<std::uint32_t>(alertTagId_), ALERT_ON);
    }
}

void MonitorPanel::showStatus(bool connected, std::int32_t total, std::int32_t offline) {
    view_.setText(IDC_STATUS_CONNECTION, connected ? CONNECTED_TEXT : DISCONNECTED_TEXT);
    setNumber(IDC_STATUS_TOTAL, total);
    setNumber(IDC_STATUS_OFFLINE, offline);
}

void MonitorPanel::redraw() {
    showCurrentStatus();
    // The page is copied at once: rows copied one by one would come from different moments
    // while the receive thread inserts, and one insert between two of them shifts the page,
    // so a tag would show twice or out of order.
    TagRowView views[GRID_ROWS];
    // On the last page filled can be below GRID_ROWS; the remaining rows are cleared.
    std::int32_t filled = table_.rowViews(page_ * GRID_ROWS, GRID_ROWS, views);
    for (int row = 0; row < GRID_ROWS; ++row) {
        if (row < filled) {
            fillRow(row, views[row]);
        } else {
            clearRow(row);
        }
    }
}

void MonitorPanel::fillRow(int row, const TagRowView& view) {
    if (row < 0 || row >= GRID_ROWS) return;
    // All seven cells of an offline row are flagged, so cellFill paints the whole row as offline,
    // and its distance cell stays blank.
    bool offline = view.distance == DISTANCE_OFFLINE;
    for (int column = 0; column < GRID_COLUMNS; ++column) {
        cellOffline_[firstCellOfRow(row) + column] = offline;
    }

    char text[CELL_TEXT_CAPACITY];
    // The number column counts from one: index 0 shows "1".
    std::snprintf(text, sizeof text, "%d", static_cast<int>(view.index + 1));
    setCell(row, 0, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(view.station));
    setCell(row, 1, text);
    // Shown signed: ids from 0x80000000 up read negative.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int32_t>(view.tagId)));
    setCell(row, 2, text);
    setCell(row, 3, TagState::isLowBattery(view.state) ? LOW_BATTERY_TEXT : BATTERY_OK_TEXT);

    int extraCount = TagState::extraCount(view.state);
    int length = 0;
    text[0] = '\0';
    // Each extra byte becomes two hex digits and a blank, so 0x01 and 0xab give "01 ab" once the
    // trailing blank is dropped; with no extras the cell stays empty.
    for (int i = 0; i < extraCount; ++i) {
        length += std::snprintf(text + length, sizeof text - length, "%02x ",
                                static_cast<unsigned>(view.extra[i]));
    }
    if (length > 0) text[length - 1] = '\0';  // no blank after the last pair
    setCell(row, 4, text);

    text[0] = '\0';
    if (!offline) std::snprintf(text, sizeof text, "%d", static_cast<int>(view.distance));
    setCell(row, 5, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(view.activeCount));
    setCell(row, 6, text);
}

void MonitorPanel::clearRow(int row) {
    if (row < 0 || row >= GRID_ROWS) return;
    for (int column = 0; column < GRID_COLUMNS; ++column) {
        // A cleared row paints as normal, not offline.
        cellOffline_[firstCellOfRow(row) + column] = false;
        setCell(row, column, "");
    }
}

int MonitorPanel::cellIndexOf(int controlId) {
    // A linear search over all 91 ids, done on every cell paint.
    for (int index = 0; index < GRID_CELL_COUNT; ++index) {
        if (gridCellIds[index] == controlId) return index;
    }
    return -1;
}

CellFill MonitorPanel::cellFill(int cellIndex) const {
    // Indices 0 to 6 are the header whatever cellOffline_ holds; -1 and other out-of-range indices
    // fall through to CELL_NORMAL.
    if (cellIndex >= 0 && cellIndex < GRID_COLUMNS) return CELL_HEADER;
    if (cellIndex >= 0 && cellIndex < GRID_CELL_COUNT && cellOffline_[cellIndex]) {
        return CELL_OFFLINE;
    }
    return CELL_NORMAL;
}
