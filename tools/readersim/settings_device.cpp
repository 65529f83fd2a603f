/*
 * Answers settings frames against settings held in memory. A query gets the current settings and
 * the version string back; a set frame of full length replaces the settings and is acknowledged;
 * any other frame gets no reply. Every call leaves a one-line text for the log in description.
 */
#include "tools/readersim/settings_device.h"

#include "tools/readersim/readersim_options.h"

std::string describeSettings(const SettingsFrame::Settings& settings) {
    return "ip " + formatDottedQuad(settings.ipAddress) + " mask " +
           formatDottedQuad(settings.subnetMask) + " gateway " +
           formatDottedQuad(settings.gateway) + " options " + std::to_string(settings.options[0]) +
           " " + std::to_string(settings.options[1]) + " " + std::to_string(settings.options[2]);
}

void SettingsDevice::respond(const SettingsStream::Frame& frame, std::vector<std::uint8_t>& reply,
                             std::string& description) {
    reply.clear();
    std::uint8_t type = frame.type;
    int payloadLength = frame.size - SettingsFrame::HEADER_SIZE;
    if (type == SettingsFrame::QUERY) {
        // Room for the header, the fields, the version and one more byte; the reply is then cut to
        // the length that buildSettingsReply returns.
        reply.resize(SettingsFrame::HEADER_SIZE + SettingsFrame::FIELDS_SIZE + version_.size() + 1);
        reply.resize(static_cast<std::size_t>(SettingsFrame::buildSettingsReply(
            settings_, version_.c_str(), reply.data(), static_cast<int>(reply.size()))));
        description =
            "query: replied " + describeSettings(settings_) + " version \"" + version_ + "\"";
    } else if (type == SettingsFrame::SET) {
        // A short set frame leaves the settings unchanged and gets no acknowledgement, because
        // reply was already cleared above.
        if (payloadLength < SettingsFrame::SET_PAYLOAD_SIZE) {
            description =
                "set frame with " + std::to_string(payloadLength) + " payload bytes: ignored";
            return;
        }
        settings_ = SettingsFrame::decodeSetPayload(frame.bytes + SettingsFrame::HEADER_SIZE);
        reply.resize(SettingsFrame::HEADER_SIZE);
        SettingsFrame::buildSetAck(reply.data(), static_cast<int>(reply.size()));
        description = "set: applied " + describeSettings(settings_) + ", acknowledged";
    } else {
        description = "frame type " + std::to_string(type) + ": ignored";
    }
}
