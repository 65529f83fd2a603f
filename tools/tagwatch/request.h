// tagwatch alert and tagwatch sms: one request, then the reader's answer.
#pragma once
#include <atomic>
#include <string>

#include "tools/tagwatch/options.h"

// `gbkText` is the sms text already in GBK; returns the exit code.
int runRequest(const WatchOptions& options, const std::string& gbkText,
               const std::atomic<bool>& stop);
