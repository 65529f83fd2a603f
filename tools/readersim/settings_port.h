// The simulated reader's serial settings port: reads the line, cuts frames out of the byte
// stream, answers them. Runs on the calling thread until the stop flag is set.
#pragma once
#include <atomic>
#include <string>

#include "platform/serial.h"
#include "protocol/settings_stream.h"
#include "tools/readersim/log.h"
#include "tools/readersim/readersim_options.h"
#include "tools/readersim/settings_device.h"

class SettingsPort {
  public:
    SettingsPort(const SimOptions& options, Log& log);

    // Creates the pseudo-terminal or opens the named port; false with the reason.
    bool open(std::string& error);
    // Where a settings tool connects: the pseudo-terminal's other end, or the port opened.
    std::string toolPath() const;
    void run(const std::atomic<bool>& stop);

  private:
    void answerFrames();
    // The reply whole, or in two pieces with the pause --serial-split asks for.
    bool writeReply(const std::vector<std::uint8_t>& reply);

    const SimOptions& options_;
    Log& log_;
    serial::Port port_;
    SettingsStream stream_;
    SettingsDevice device_;
};
