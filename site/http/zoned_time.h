// Times as the API tells them: the local time with its UTC offset, to the second.
#pragma once
#include <cstdint>
#include <string>

namespace site {
namespace http {

std::int64_t utcNowMs();
// "2026-03-07T09:05:02+08:00" for UTC milliseconds since 1970.
std::string zonedTime(std::int64_t utcMs);

}  // namespace http
}  // namespace site
