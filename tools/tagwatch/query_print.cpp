/*
 * Prints a query's rows as CSV, JSON lines or a fixed-width table, one line per row as each row
 * arrives. begin writes the header: column names joined by commas, or padded table heads, or
 * nothing for JSON lines. row writes one object, and end flushes the output and reports whether it
 * failed. Table widths depend only on the column name, so no row has to wait for the others. plain
 * turns each field into its cell: null becomes empty, strings are CSV-quoted when needed, and
 * booleans become 1/0 or yes/no.
 */
#include "tools/tagwatch/query_print.h"

namespace {

// A table's columns are as wide as their usual contents, so rows can go out as they come.
int widthOf(const std::string& column) {
    // Times get 25 places, reader names 12, and any other column the length of its name but at
    // least 7. For example, "distance_calibrated_cm" gets 22 and "rssi" gets 7. A longer value is
    // not cut; it pushes the later columns to the right.
    if (column == "time" || column == "arrived" || column == "left") return 25;
    if (column == "reader" || column == "from_reader") return 12;
    return std::max<int>(static_cast<int>(column.size()), 7);
}

std::string plain(const nlohmann::json& value, bool csv) {
    if (value.is_null()) return "";
    if (value.is_string())
        return csv ? csvField(value.get<std::string>()) : value.get<std::string>();
    if (value.is_boolean())
        return csv ? (value.get<bool>() ? "1" : "0") : (value.get<bool>() ? "yes" : "no");
    return value.dump();
}

}  // namespace

std::string csvField(const std::string& text) {
    // Example: the text a"b,c becomes "a""b,c" with its surrounding quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

QueryPrinter::QueryPrinter(std::FILE* out, Format format, std::vector<std::string> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {}

void QueryPrinter::begin() {
    if (format_ == Format::JSONL) return;
    std::string line;
    for (const std::string& column : columns_) {
        if (format_ == Format::CSV) {
            if (!line.empty()) line += ',';
            line += column;
        } else {
            char cell[64];
            // Each head is padded to its column's width and followed by one space; the trailing
            // spaces of the last head are trimmed below.
            std::snprintf(cell, sizeof cell, "%-*s ", widthOf(column), column.c_str());
            line += cell;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::fprintf(out_, "%s\n", line.c_str());
}

void QueryPrinter::row(const nlohmann::json& object) {
    if (format_ == Format::JSONL) {
        // Names and texts from the store are escaped by the library, whatever they hold.
        std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fprintf(out_, "%s\n", line.c_str());
        return;
    }
    std::string line;
    for (const std::string& column : columns_) {
        auto found = object.find(column);
        // A field missing from the object gives an empty cell.
        std::string value = found == object.end() ? "" : plain(*found, format_ == Format::CSV);
        if (format_ == Format::CSV) {
            // A comma goes before every column but the first; the test compares addresses, so
            // repeated column names still get their commas.
            if (&column != &columns_.front()) line += ',';
            line += value;
        } else {
            int width = widthOf(column);
            if (static_cast<int>(value.size()) < width)
                value.resize(static_cast<std::size_t>(width), ' ');
            line += value + ' ';
        }
    }
    while (format_ == Format::TABLE && !line.empty() && line.back() == ' ') line.pop_back();
    std::fprintf(out_, "%s\n", line.c_str());
}

bool QueryPrinter::end() {
    // Flushing first makes write errors of buffered rows show up in ferror.
    return std::fflush(out_) == 0 && !std::ferror(out_);
}
