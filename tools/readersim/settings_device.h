// The reader's settings as its serial port serves them: a query gets them back, a set frame
// replaces them. Pure: frames in, frames out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/settings_codec.h"
#include "protocol/settings_stream.h"

class SettingsDevice {
  public:
    SettingsDevice(const SettingsFrame::Settings& initial, std::string version)
        : settings_(initial), version_(std::move(version)) {}

    // Answers one whole frame from the stream. `reply` is left empty when the frame needs no
    // answer; `description` tells the log what happened.
    void respond(const SettingsStream::Frame& frame, std::vector<std::uint8_t>& reply,
                 std::string& description);

    const SettingsFrame::Settings& settings() const { return settings_; }

  private:
    SettingsFrame::Settings settings_;
    std::string version_;
};

std::string describeSettings(const SettingsFrame::Settings& settings);
