// tagwatch watch: the stream of sightings or changes, or the table for a person.
#pragma once
#include <atomic>
#include <cstdio>

#include "tools/tagwatch/tagwatch_options.h"

// Lines waiting for a stalled output before further ones are dropped.
constexpr int WATCH_QUEUE_LINES = 4096;

// Writes to `out` until `stop`, --seconds or a failed write; returns the exit code.
int runWatch(const WatchOptions& options, const std::atomic<bool>& stop, std::FILE* out);
