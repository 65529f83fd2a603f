// Prometheus' text exposition format: one family at a time, its HELP and TYPE lines, then its
// samples with their labels escaped.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace site {
namespace http {

class MetricsText {
  public:
    explicit MetricsText(std::string* out) : out_(*out) {}

    // `type` is "counter" or "gauge".
    void family(const char* name, const char* type, const char* help);
    void sample(const char* name, std::initializer_list<std::pair<const char*, std::string>> labels,
                double value);
    void sample(const char* name, double value) { sample(name, {}, value); }

  private:
    std::string& out_;
};

}  // namespace http
}  // namespace site
