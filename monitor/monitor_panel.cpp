#include "monitor/monitor_panel.h"

#include <cstdio>

#include "monitor/resource.h"
#include "protocol/reader_connection.h"
#include "tags/variant.h"

namespace MonitorPanel {

// clang-format off
#define GRID_ROW(r) \
    IDC_ROW##r##_NUMBER, IDC_ROW##r##_STATION, IDC_ROW##r##_TAG_ID, IDC_ROW##r##_BATTERY, \
    IDC_ROW##r##_EXTRA, IDC_ROW##r##_DISTANCE, IDC_ROW##r##_ACTIVE
const int gridCellIds[GRID_CELL_COUNT] = {
    IDC_HEAD_NUMBER, IDC_HEAD_STATION, IDC_HEAD_TAG_ID, IDC_HEAD_BATTERY,
    IDC_HEAD_EXTRA, IDC_HEAD_DISTANCE, IDC_HEAD_ACTIVE,
    GRID_ROW(0), GRID_ROW(1), GRID_ROW(2), GRID_ROW(3), GRID_ROW(4), GRID_ROW(5),
    GRID_ROW(6), GRID_ROW(7), GRID_ROW(8), GRID_ROW(9), GRID_ROW(10), GRID_ROW(11),
};
#undef GRID_ROW
// clang-format on

}  // namespace MonitorPanel

namespace {

constexpr const char* START_TEXT = "开始";
constexpr const char* STOP_TEXT = "停止";
constexpr const char* ALERT_START_TEXT = "启动";
constexpr const char* ALERT_STOP_TEXT = "停止";
constexpr const char* CONNECTED_TEXT = "已连接";
constexpr const char* DISCONNECTED_TEXT = "未连接";
constexpr const char* LOW_BATTERY_TEXT = "欠压";
constexpr const char* BATTERY_OK_TEXT = "正常";

struct PanelState {
    PanelView* view = nullptr;
    bool started = false;
    bool alertActive = false;
    std::int32_t alertTagId = 0;
    std::int32_t alertStation = 0;
    std::int32_t page = 0;
    bool cellOffline[GRID_CELL_COUNT] = {};
};

PanelState panel;

int firstCellOfRow(int row) {
    return GRID_COLUMNS * (row + 1);
}

void setCell(int row, int column, const char* text) {
    int controlId = MonitorPanel::gridCellIds[firstCellOfRow(row) + column];
    panel.view->setText(controlId, text);
    panel.view->repaintCell(controlId);
}

void setNumber(int controlId, std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    panel.view->setText(controlId, text);
}

// Reads a control's text, always terminated; false when it is empty.
bool readInput(int controlId, char* buffer, int capacity) {
    buffer[0] = '\0';
    panel.view->getText(controlId, buffer, capacity);
    buffer[capacity - 1] = '\0';
    return buffer[0] != '\0';
}

bool isStation(std::int32_t station) {
    return station >= 0 && station <= STATION_MAX;
}

void showCurrentStatus() {
    MonitorPanel::showStatus(ReaderConnection::isLoggedIn() != 0, TagTable::count(),
                             TagTable::offlineCount());
}

void showAlertStopped() {
    panel.alertActive = false;
    panel.view->setText(IDC_ALERT, ALERT_START_TEXT);
    panel.view->enable(IDC_ALERT_TAG_ID, true);
}

void start() {
    char ipText[IP_TEXT_CAPACITY];
    readInput(IDC_READER_IP, ipText, IP_TEXT_CAPACITY);
    ReaderConnection::open(ipText);
    panel.started = true;

    PanelView& view = *panel.view;
    view.enable(IDC_READER_IP, false);
    view.enable(IDC_ALERT, true);
    showAlertStopped();
    view.setText(IDC_START, STOP_TEXT);
    if constexpr (Variant::HAS_SMS) view.enable(IDC_SEND, true);

    TagTable::restart();
    panel.page = 0;
    MonitorPanel::showStatus(false, 0, 0);
    for (int row = 0; row < GRID_ROWS; ++row) MonitorPanel::clearRow(row);
    view.startTimer();
}

void stop() {
    panel.started = false;
    TagTable::halt();
    MonitorPanel::redraw();
    ReaderConnection::close();
    // The redraw above ran while the link was still up; without this the status box would
    // keep saying "connected" until the operator pages or starts again.
    showCurrentStatus();

    PanelView& view = *panel.view;
    view.stopTimer();
    view.enable(IDC_ALERT, false);
    if constexpr (Variant::HAS_SMS) view.enable(IDC_SEND, false);
    showAlertStopped();  // no ALERT_OFF: the link is closed already
    view.enable(IDC_READER_IP, true);
    view.setText(IDC_START, START_TEXT);
}

}  // namespace

namespace MonitorPanel {

void init(PanelView& view) {
    panel = PanelState{};
    panel.view = &view;
    TagTable::init();
    ReaderConnection::initNetwork();
    view.enable(IDC_ALERT, false);
    if constexpr (Variant::HAS_SMS) view.enable(IDC_SEND, false);
    view.setText(IDC_READER_IP, DEFAULT_READER_IP);
}

void command(int controlId) {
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

void startOrStop() {
    if (panel.started) {
        stop();
    } else {
        start();
    }
}

void toggleAlert() {
    if (panel.alertActive) {
        ReaderConnection::sendTagAlert(panel.alertStation,
                                       static_cast<std::uint32_t>(panel.alertTagId), ALERT_OFF);
        showAlertStopped();
        return;
    }
    char text[NUMBER_TEXT_CAPACITY];
    if (!readInput(IDC_ALERT_TAG_ID, text, NUMBER_TEXT_CAPACITY)) return;
    std::int32_t tagId = 0;
    if (!parseSignedInRange(text, &tagId) || tagId < 0) return;
    readInput(IDC_ALERT_STATION, text, NUMBER_TEXT_CAPACITY);
    std::int32_t station = parseSigned(text);
    if (!isStation(station)) return;

    panel.alertTagId = tagId;
    panel.alertStation = station;
    panel.alertActive = true;
    panel.view->setText(IDC_ALERT, ALERT_STOP_TEXT);
    panel.view->enable(IDC_ALERT_TAG_ID, false);
    ReaderConnection::sendTagAlert(station, static_cast<std::uint32_t>(tagId), ALERT_ON);
}

void sendMessage() {
    // The lite build has no SMS request to call.
    if constexpr (Variant::HAS_SMS) {
        char text[NUMBER_TEXT_CAPACITY];
        if (!readInput(IDC_SMS_TAG_ID, text, NUMBER_TEXT_CAPACITY)) return;
        std::uint32_t tagId = parseUnsigned(text);
        readInput(IDC_SMS_STATION, text, NUMBER_TEXT_CAPACITY);
        std::int32_t station = parseSigned(text);
        if (!isStation(station)) return;
        readInput(IDC_SMS_NUMBER, text, NUMBER_TEXT_CAPACITY);
        std::int32_t messageNumber = parseSigned(text);
        if (messageNumber < 0 || messageNumber > SMS_NUMBER_MAX) return;

        char message[SMS_TEXT_CAPACITY];
        readInput(IDC_SMS_TEXT, message, SMS_TEXT_CAPACITY);
        ReaderConnection::sendSms(station, tagId, messageNumber, message);
    }
}

void nextPage() {
    if ((panel.page + 1) * GRID_ROWS < TagTable::count()) {
        ++panel.page;
        redraw();
    }
}

void previousPage() {
    if (panel.page > 0) {
        --panel.page;
        redraw();
    }
}

void tick() {
    if (TagTable::age()) redraw();
    ReaderConnection::tick();
    if (panel.alertActive) {
        ReaderConnection::sendTagAlert(panel.alertStation,
                                       static_cast<std::uint32_t>(panel.alertTagId), ALERT_ON);
    }
}

void showStatus(bool connected, std::int32_t total, std::int32_t offline) {
    panel.view->setText(IDC_STATUS_CONNECTION, connected ? CONNECTED_TEXT : DISCONNECTED_TEXT);
    setNumber(IDC_STATUS_TOTAL, total);
    setNumber(IDC_STATUS_OFFLINE, offline);
}

void redraw() {
    showCurrentStatus();
    // The page is copied at once: rows copied one by one would come from different moments
    // while the receive thread inserts, and one insert between two of them shifts the page,
    // so a tag would show twice or out of order.
    TagRowView views[GRID_ROWS];
    std::int32_t filled = TagTable::rowViews(panel.page * GRID_ROWS, GRID_ROWS, views);
    for (int row = 0; row < GRID_ROWS; ++row) {
        if (row < filled) {
            fillRow(row, views[row]);
        } else {
            clearRow(row);
        }
    }
}

void fillRow(int row, const TagRowView& view) {
    if (row < 0 || row >= GRID_ROWS) return;
    bool offline = view.distance == DISTANCE_OFFLINE;
    for (int column = 0; column < GRID_COLUMNS; ++column) {
        panel.cellOffline[firstCellOfRow(row) + column] = offline;
    }

    char text[CELL_TEXT_CAPACITY];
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

void clearRow(int row) {
    if (row < 0 || row >= GRID_ROWS) return;
    for (int column = 0; column < GRID_COLUMNS; ++column) {
        panel.cellOffline[firstCellOfRow(row) + column] = false;
        setCell(row, column, "");
    }
}

int cellIndexOf(int controlId) {
    for (int index = 0; index < GRID_CELL_COUNT; ++index) {
        if (gridCellIds[index] == controlId) return index;
    }
    return -1;
}

CellFill cellFill(int cellIndex) {
    if (cellIndex >= 0 && cellIndex < GRID_COLUMNS) return CELL_HEADER;
    if (cellIndex >= 0 && cellIndex < GRID_CELL_COUNT && panel.cellOffline[cellIndex]) {
        return CELL_OFFLINE;
    }
    return CELL_NORMAL;
}

}  // namespace MonitorPanel
