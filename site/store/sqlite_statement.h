// A prepared SQLite statement: values are bound as parameters, never pasted into the text.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace site {
namespace store {

// Owns one prepared sqlite3_stmt and finalizes it when destroyed; copying is deleted so two
// objects can never finalize the same handle.
class Statement {
  public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Any earlier statement is finalized first, so one object can be prepared again; -1 makes
    // SQLite read the SQL up to its NUL. On failure the handle stays null.
    bool prepare(sqlite3* db, const char* sql) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        return sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK;
    }
    // Bindings are cleared as well, so a parameter left unbound on the next run is NULL rather
    // than the previous row's value.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may be destroyed before
        // step().
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(statement_, index); }
    // A value that the record keeps as `absent` when it has none.
    void bindOptional(int index, std::int64_t value, std::int64_t absent) {
        if (value == absent)
            bindNull(index);
        else
            bind(index, value);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(statement_); }

    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    // A NULL column comes back as `absent`, the reverse of bindOptional; other values are narrowed
    // to 32 bits.
    std::int32_t optional(int column, std::int32_t absent) const {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return absent;
        return static_cast<std::int32_t>(sqlite3_column_int64(statement_, column));
    }
    std::string text(int column) const {
        // The text pointer is fetched before the byte count. A NULL column gives a null pointer
        // and so an empty string.
        const unsigned char* value = sqlite3_column_text(statement_, column);
        int size = sqlite3_column_bytes(statement_, column);
        return value ? std::string(reinterpret_cast<const char*>(value), size) : std::string();
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace store
}  // namespace site
