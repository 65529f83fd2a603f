// The rows of a query's answer as CSV with a header, JSON lines or a table for a person, one row
// at a time (an export can be longer than memory). Rows are JSON objects; the columns name the
// fields the CSV and the table show, in order.
#pragma once
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/tagwatch/tagwatch_options.h"

class QueryPrinter {
  public:
    QueryPrinter(std::FILE* out, Format format, std::vector<std::string> columns);
    void begin();
    void row(const nlohmann::json& object);
    // False when the output failed (a closed pipe, a full disk).
    bool end();

  private:
    std::FILE* out_;
    Format format_;
    std::vector<std::string> columns_;
};

// A field for CSV: as it is, or quoted with its quotes doubled when it holds a comma, a quote or
// a line end.
std::string csvField(const std::string& text);
