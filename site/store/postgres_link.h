// One connection to a PostgreSQL server through libpq, as the history's back end uses it: every
// value travels as a parameter of its own (never pasted into the statement's text), and a
// connection the server dropped (a restart) is made again on the next use.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace site {
namespace store {

// The values of one statement's parameters, in text form; an absent value is SQL NULL.
class PgParams {
  public:
    PgParams& add(const std::string& text);
    PgParams& add(std::int64_t value);
    PgParams& addOrNull(std::int64_t value, bool present);
    PgParams& addOrNull(const std::string& text, bool present);
    int size() const { return static_cast<int>(values_.size()); }
    const char* const* values() const;

  private:
    void keep(std::string text, bool present);
    std::vector<std::string> values_;
    std::vector<bool> present_;
    mutable std::vector<const char*> pointers_;
};

// A statement's result; empty when the statement failed.
class PgResult {
  public:
    PgResult() = default;
    explicit PgResult(pg_result* result);
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    std::int64_t integer(int row, int column) const;  // 0 for NULL or no number

  private:
    pg_result* result_ = nullptr;
};

class PgLink {
  public:
    // `conninfo` is a postgresql:// URL the caller has checked.
    explicit PgLink(std::string conninfo);
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;
    ~PgLink();

    // Connects, or connects again after the server dropped the connection; the server's own
    // words in `error` when it cannot.
    bool connect(std::string* error);
    bool connected() const;
    // Forgets the connection, so the next `connect` makes a new one.
    void drop();

    // Runs one statement; false with the server's message when it fails. A statement whose
    // connection has gone drops the link, so the next `connect` starts afresh.
    bool run(const std::string& sql, const PgParams& params, PgResult* result, std::string* error);
    // Statements without parameters (several, separated by semicolons, run as one transaction).
    bool run(const std::string& sql, std::string* error);

  private:
    bool lost(std::string* error);
    std::string conninfo_;
    pg_conn* conn_ = nullptr;
};

}  // namespace store
}  // namespace site
