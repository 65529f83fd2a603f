/*
 * Appends Prometheus text exposition to a string the caller owns: family writes a metric's HELP
 * and TYPE lines, and sample writes one line per value, with its labels in braces.
 */
#include "site/http/metrics_text.h"

#include <cmath>
#include <cstdio>

namespace site {
namespace http {

void MetricsText::family(const char* name, const char* type, const char* help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
}

void MetricsText::sample(const char* name,
                         std::initializer_list<std::pair<const char*, std::string>> labels,
                         double value) {
    out_ += name;
    if (labels.size() > 0) {
        out_ += '{';
        bool first = true;
        for (const auto& label : labels) {
            if (!first) out_ += ',';
            first = false;
            out_ += label.first;
            out_ += "=\"";
            // Backslash, double quote and newline in a label value are escaped, so a value a"b
            // comes out as a\"b.
            for (char c : label.second) {
                if (c == '\\' || c == '"')
                    out_ += '\\', out_ += c;
                else if (c == '\n')
                    out_ += "\\n";
                else
                    out_ += c;
            }
            out_ += '"';
        }
        out_ += '}';
    }
    char number[32];
    // Whole values under 1e15 print with no fraction or exponent (3.0 as " 3"); fractions,
    // infinities and NaN fall to %g (0.25 as " 0.25").
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        std::snprintf(number, sizeof number, " %.0f\n", value);
    else
        std::snprintf(number, sizeof number, " %g\n", value);
    out_ += number;
}

}  // namespace http
}  // namespace site
