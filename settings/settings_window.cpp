#include "settings/settings_window.h"

#include <cstdio>
#include <cstring>

#include "protocol/settings_codec.h"
#include "protocol/trace.h"
#include "settings/readercfg_resource.h"

const char* const OPTION_TEXTS[OPTION_ENTRY_COUNT] = {"9600", "19200", "38400", "57600", "115200"};

SettingsWindow::SettingsWindow(SettingsView& view, SettingsLink& link) : view_(view), link_(link) {}

void SettingsWindow::fillPortList() {
    std::uint32_t mask = link_.enumerateComPorts();
    portCount_ = 0;
    for (int bit = 0; bit < SettingsLink::MAX_PORTS; ++bit)
        if (mask & (std::uint32_t{1} << bit)) ports_[portCount_++] = bit + 1;
    for (int k = 0; k < portCount_; ++k) {
        char name[PORT_TEXT_CAPACITY];
        std::snprintf(name, sizeof name, "COM%d", ports_[k]);
        view_.addItem(IDC_PORT, name);
    }
    view_.select(IDC_PORT, 0);
}

void SettingsWindow::openPort() {
    char name[PORT_TEXT_CAPACITY] = {};
    view_.getText(IDC_PORT, name, PORT_TEXT_CAPACITY);
    name[PORT_TEXT_CAPACITY - 1] = '\0';
    // With no port listed there is nothing to open; "\\.\" alone is no port.
    if (name[0] == '\0') return;
    char path[PORT_TEXT_CAPACITY + 4];
    std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    if (!link_.openPort(path)) return;

    // Like the link's buffer: nothing from before this open belongs to its exchange.
    received_.clear();
    portOpen_ = true;
    link_.resetPoll();
    sendQuery();
    view_.startTimer();
    view_.setText(IDC_OPEN_CLOSE, CLOSE_PORT_TEXT);
}

void SettingsWindow::closePort() {
    view_.enable(IDC_APPLY, false);
    link_.closePort();
    portOpen_ = false;
    view_.setText(IDC_VERSION, "");
    view_.stopTimer();
    view_.setText(IDC_OPEN_CLOSE, OPEN_PORT_TEXT);
}

// Only what was received is shown: a field cut off by a short reply keeps what the control
// showed before, and the version text ends at the last received byte.
void SettingsWindow::showReply(const std::uint8_t* bytes, int size) {
    SettingsFrame::ReplyFields fields = SettingsFrame::decodeReply(bytes, size);
    trace("\r\n %x %x %x", fields.options[0], fields.options[1], fields.options[2]);
    // An index the list does not have would clear the selection, and Apply would then send
    // option bytes nobody chose: the operator's selection stays instead.
    if (fields.optionCount >= 2 && fields.options[1] < OPTION_ENTRY_COUNT)
        view_.select(IDC_OPTION, fields.options[1]);
    if (fields.hasIpAddress) view_.setAddress(IDC_IP_ADDRESS, fields.ipAddress);
    if (fields.hasSubnetMask) view_.setAddress(IDC_SUBNET_MASK, fields.subnetMask);
    if (fields.hasGateway) view_.setAddress(IDC_GATEWAY, fields.gateway);

    char version[SettingsLink::RECEIVE_CAPACITY + 1];
    if (fields.version) std::memcpy(version, fields.version, fields.versionLength);
    version[fields.versionLength] = '\0';
    view_.setText(IDC_VERSION, version);
    view_.enable(IDC_APPLY, true);
}

void SettingsWindow::init() {
    link_.startReaderThread();
    fillPortList();
    view_.setAddress(IDC_IP_ADDRESS, DEFAULT_IP_ADDRESS);
    view_.setAddress(IDC_SUBNET_MASK, DEFAULT_SUBNET_MASK);
    view_.setAddress(IDC_GATEWAY, DEFAULT_GATEWAY);
    for (const char* text : OPTION_TEXTS) view_.addItem(IDC_OPTION, text);
    view_.select(IDC_OPTION, 0);
    view_.enable(IDC_APPLY, false);
}

void SettingsWindow::command(int controlId) {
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

void SettingsWindow::toggleOpen() {
    if (portOpen_) {
        closePort();
    } else {
        openPort();
    }
}

void SettingsWindow::sendQuery() {
    link_.resetPoll();
    std::uint8_t frame[SettingsFrame::QUERY_SIZE];
    SettingsFrame::buildQuery(frame);
    link_.writePort(frame, SettingsFrame::QUERY_SIZE);
}

void SettingsWindow::sendSettings() {
    // A blank address field or no option selected would go out as zero bytes the operator
    // never entered; such a form is not sent.
    int option = view_.selection(IDC_OPTION);
    if (option < 0 || option >= OPTION_ENTRY_COUNT) return;
    SettingsFrame::Settings settings;
    if (!view_.getAddress(IDC_IP_ADDRESS, &settings.ipAddress) ||
        !view_.getAddress(IDC_SUBNET_MASK, &settings.subnetMask) ||
        !view_.getAddress(IDC_GATEWAY, &settings.gateway))
        return;
    std::memset(settings.options, option, sizeof settings.options);

    std::uint8_t frame[SettingsFrame::SET_SIZE];
    SettingsFrame::buildSet(settings, frame);
    link_.writePort(frame, SettingsFrame::SET_SIZE);
    link_.resetPoll();
    trace("\r\n %x %x %x", settings.ipAddress, settings.subnetMask, settings.gateway);
}

void SettingsWindow::tick() {
    if (link_.pollTick()) parseSettingsFrame();
}

void SettingsWindow::parseSettingsFrame() {
    std::uint8_t bytes[SettingsLink::RECEIVE_CAPACITY];
    int size = static_cast<int>(link_.takeReceived(bytes));
    int acknowledgements = 0;
    int fed = 0;
    do {
        fed += received_.append(bytes + fed, size - fed);
        SettingsStream::Frame frame;
        for (SettingsStream::Result result;
             (result = received_.next(frame)) != SettingsStream::NEED_MORE;) {
            if (result != SettingsStream::FRAME) continue;
            if (frame.type == SettingsFrame::SETTINGS_REPLY) showReply(frame.bytes, frame.size);
            if (frame.type == SettingsFrame::SET_ACK) ++acknowledgements;
        }
    } while (fed < size);
    // The success box runs a modal loop in which the timer goes on ticking and parsing, so it
    // opens only once this poll's bytes are all in the stream: a later poll then meets them in
    // the order they arrived.
    for (; acknowledgements > 0; --acknowledgements)
        view_.showMessage(SUCCESS_TEXT, SUCCESS_CAPTION);
}
