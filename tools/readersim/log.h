// The simulator's log: one line per event on stdout, flushed at once so a test or a pipe sees
// it as it happens (msvcrt has no line buffering). Without a stream it keeps the lines, for
// tests that run the engines in-process.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#if defined(__clang__)
// clang knows no gnu_printf; it builds readersim's code only natively, where printf is that.
#define READERSIM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#elif defined(__GNUC__)
#define READERSIM_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define READERSIM_PRINTF(fmt, args)
#endif

class Log {
  public:
    explicit Log(std::FILE* out) : out_(out) {}

    void line(const char* format, ...) READERSIM_PRINTF(2, 3);

    // The lines kept so far (only when there is no stream).
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;

  private:
    std::FILE* out_;
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;
};
