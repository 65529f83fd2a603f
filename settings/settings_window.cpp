#include "settings/settings_window.h"

#include <cstdio>
#include <cstring>

#include "protocol/settings_codec.h"
#include "protocol/settings_stream.h"
#include "protocol/trace.h"
#include "settings/resource.h"
#include "settings/serial_link.h"

const char* const OPTION_TEXTS[OPTION_ENTRY_COUNT] = {"9600", "19200", "38400", "57600", "115200"};

namespace {

struct WindowState {
    SettingsView* view = nullptr;
    bool portOpen = false;
    int portCount = 0;
    int ports[SerialLink::MAX_PORTS] = {};  // COM numbers, ascending
    // What the polls took from the link: a frame that straddles two polls waits here for its
    // rest, and every whole frame comes out in order.
    SettingsStream received;
};

WindowState window;

void fillPortList() {
    std::uint32_t mask = SerialLink::enumerateComPorts();
    window.portCount = 0;
    for (int bit = 0; bit < SerialLink::MAX_PORTS; ++bit)
        if (mask & (std::uint32_t{1} << bit)) window.ports[window.portCount++] = bit + 1;
    for (int k = 0; k < window.portCount; ++k) {
        char name[PORT_TEXT_CAPACITY];
        std::snprintf(name, sizeof name, "COM%d", window.ports[k]);
        window.view->addItem(IDC_PORT, name);
    }
    window.view->select(IDC_PORT, 0);
}

void openPort() {
    char name[PORT_TEXT_CAPACITY] = {};
    window.view->getText(IDC_PORT, name, PORT_TEXT_CAPACITY);
    name[PORT_TEXT_CAPACITY - 1] = '\0';
    // With no port listed there is nothing to open; "\\.\" alone is no port.
    if (name[0] == '\0') return;
    char path[PORT_TEXT_CAPACITY + 4];
    std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    if (!SerialLink::openPort(path)) return;

    // Like the link's buffer: nothing from before this open belongs to its exchange.
    window.received.clear();
    window.portOpen = true;
    SerialLink::resetPoll();
    SettingsWindow::sendQuery();
    window.view->startTimer();
    window.view->setText(IDC_OPEN_CLOSE, CLOSE_PORT_TEXT);
}

void closePort() {
    SettingsView& view = *window.view;
    view.enable(IDC_APPLY, false);
    SerialLink::closePort();
    window.portOpen = false;
    view.setText(IDC_VERSION, "");
    view.stopTimer();
    view.setText(IDC_OPEN_CLOSE, OPEN_PORT_TEXT);
}

// Only what was received is shown: a field cut off by a short reply keeps what the control
// showed before, and the version text ends at the last received byte.
void showReply(const std::uint8_t* bytes, int size) {
    SettingsView& view = *window.view;
    SettingsFrame::ReplyFields fields = SettingsFrame::decodeReply(bytes, size);
    trace("\r\n %x %x %x", fields.options[0], fields.options[1], fields.options[2]);
    // An index the list does not have would clear the selection, and Apply would then send
    // option bytes nobody chose: the operator's selection stays instead.
    if (fields.optionCount >= 2 && fields.options[1] < OPTION_ENTRY_COUNT)
        view.select(IDC_OPTION, fields.options[1]);
    if (fields.hasIpAddress) view.setAddress(IDC_IP_ADDRESS, fields.ipAddress);
    if (fields.hasSubnetMask) view.setAddress(IDC_SUBNET_MASK, fields.subnetMask);
    if (fields.hasGateway) view.setAddress(IDC_GATEWAY, fields.gateway);

    char version[SerialLink::RECEIVE_CAPACITY + 1];
    if (fields.version) std::memcpy(version, fields.version, fields.versionLength);
    version[fields.versionLength] = '\0';
    view.setText(IDC_VERSION, version);
    view.enable(IDC_APPLY, true);
}

}  // namespace

namespace SettingsWindow {

void init(SettingsView& view) {
    window = WindowState{};
    window.view = &view;
    SerialLink::startReaderThread();
    fillPortList();
    view.setAddress(IDC_IP_ADDRESS, DEFAULT_IP_ADDRESS);
    view.setAddress(IDC_SUBNET_MASK, DEFAULT_SUBNET_MASK);
    view.setAddress(IDC_GATEWAY, DEFAULT_GATEWAY);
    for (const char* text : OPTION_TEXTS) view.addItem(IDC_OPTION, text);
    view.select(IDC_OPTION, 0);
    view.enable(IDC_APPLY, false);
}

void command(int controlId) {
    switch (controlId) {
        case IDC_OPEN_CLOSE:
            toggleOpen();
            break;
        case IDC_APPLY:
            sendSettings();
            break;
        default:
            break;
    }
}

void toggleOpen() {
    if (window.portOpen) {
        closePort();
    } else {
        openPort();
    }
}

void sendQuery() {
    SerialLink::resetPoll();
    std::uint8_t frame[SettingsFrame::QUERY_SIZE];
    SettingsFrame::buildQuery(frame);
    SerialLink::writePort(frame, SettingsFrame::QUERY_SIZE);
}

void sendSettings() {
    SettingsView& view = *window.view;
    // A blank address field or no option selected would go out as zero bytes the operator
    // never entered; such a form is not sent.
    int option = view.selection(IDC_OPTION);
    if (option < 0 || option >= OPTION_ENTRY_COUNT) return;
    SettingsFrame::Settings settings;
    if (!view.getAddress(IDC_IP_ADDRESS, &settings.ipAddress) ||
        !view.getAddress(IDC_SUBNET_MASK, &settings.subnetMask) ||
        !view.getAddress(IDC_GATEWAY, &settings.gateway))
        return;
    std::memset(settings.options, option, sizeof settings.options);

    std::uint8_t frame[SettingsFrame::SET_SIZE];
    SettingsFrame::buildSet(settings, frame);
    SerialLink::writePort(frame, SettingsFrame::SET_SIZE);
    SerialLink::resetPoll();
    trace("\r\n %x %x %x", settings.ipAddress, settings.subnetMask, settings.gateway);
}

void tick() {
    if (SerialLink::pollTick()) parseSettingsFrame();
}

void parseSettingsFrame() {
    std::uint8_t bytes[SerialLink::RECEIVE_CAPACITY];
    int size = static_cast<int>(SerialLink::takeReceived(bytes));
    int acknowledgements = 0;
    int fed = 0;
    do {
        fed += window.received.append(bytes + fed, size - fed);
        SettingsStream::Frame frame;
        for (SettingsStream::Result result;
             (result = window.received.next(frame)) != SettingsStream::NEED_MORE;) {
            if (result != SettingsStream::FRAME) continue;
            if (frame.type == SettingsFrame::SETTINGS_REPLY) showReply(frame.bytes, frame.size);
            if (frame.type == SettingsFrame::SET_ACK) ++acknowledgements;
        }
    } while (fed < size);
    // The success box runs a modal loop in which the timer goes on ticking and parsing, so it
    // opens only once this poll's bytes are all in the stream: a later poll then meets them in
    // the order they arrived.
    for (; acknowledgements > 0; --acknowledgements)
        window.view->showMessage(SUCCESS_TEXT, SUCCESS_CAPTION);
}

bool isPortOpen() {
    return window.portOpen;
}

}  // namespace SettingsWindow
