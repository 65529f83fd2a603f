#include "site/store/postgres_link.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <utility>

namespace site {
namespace store {

void PgParams::keep(std::string text, bool present) {
    values_.push_back(std::move(text));
    present_.push_back(present);
}

// Taken when the statement is sent: the strings may have moved while the vector grew.
const char* const* PgParams::values() const {
    pointers_.clear();
    for (std::size_t k = 0; k < values_.size(); ++k)
        pointers_.push_back(present_[k] ? values_[k].c_str() : nullptr);
    return pointers_.data();
}

PgParams& PgParams::add(const std::string& text) {
    keep(text, true);
    return *this;
}

PgParams& PgParams::add(std::int64_t value) {
    keep(std::to_string(value), true);
    return *this;
}

PgParams& PgParams::addOrNull(std::int64_t value, bool present) {
    keep(present ? std::to_string(value) : std::string(), present);
    return *this;
}

PgParams& PgParams::addOrNull(const std::string& text, bool present) {
    keep(present ? text : std::string(), present);
    return *this;
}

PgResult::PgResult(pg_result* result) : result_(result) {}

PgResult::PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        if (result_ != nullptr) PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

PgResult::~PgResult() {
    if (result_ != nullptr) PQclear(result_);
}

int PgResult::rows() const {
    return result_ != nullptr ? PQntuples(result_) : 0;
}

int PgResult::columns() const {
    return result_ != nullptr ? PQnfields(result_) : 0;
}

bool PgResult::isNull(int row, int column) const {
    return result_ == nullptr || PQgetisnull(result_, row, column) != 0;
}

std::string PgResult::text(int row, int column) const {
    if (isNull(row, column)) return std::string();
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t PgResult::integer(int row, int column) const {
    if (isNull(row, column)) return 0;
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

namespace {

// The server's message on one line, for standard error: the primary message of a statement
// that failed, or the first line of libpq's own (its further lines are hints and context).
std::string messageOf(const PGconn* conn, const PGresult* result) {
    const char* primary =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = primary != nullptr ? primary : "";
    if (text.empty() && result != nullptr) text = PQresultErrorMessage(result);
    if (text.empty() && conn != nullptr) text = PQerrorMessage(conn);
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text.empty() ? "no answer from the server" : text;
}

}  // namespace

PgLink::PgLink(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgLink::~PgLink() {
    drop();
}

void PgLink::drop() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
}

bool PgLink::connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

bool PgLink::connect(std::string* error) {
    if (connected()) return true;
    drop();
    // The URL's own settings come last and so win; without one of its own, a server that does
    // not answer holds the caller up for ten seconds at most, and shows who is connected.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "tagwatch", conninfo_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
        // Times are milliseconds since 1970 in bigint columns: the session's time zone and
        // messages' verbosity change nothing, but warnings are not wanted on standard error.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return true;
    }
    if (error != nullptr) *error = messageOf(conn_, nullptr);
    drop();
    return false;
}

bool PgLink::lost(std::string* error) {
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        if (error != nullptr && error->empty()) *error = "the connection to the server was lost";
        drop();
        return true;
    }
    return false;
}

bool PgLink::run(const std::string& sql, const PgParams& params, PgResult* result,
                 std::string* error) {
    if (!connect(error)) return false;
    PGresult* answer = PQexecParams(conn_, sql.c_str(), params.size(), nullptr, params.values(),
                                    nullptr, nullptr, 0);
    ExecStatusType status = answer != nullptr ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (result != nullptr)
            *result = PgResult(answer);
        else
            PQclear(answer);
        return true;
    }
    if (error != nullptr) *error = messageOf(conn_, answer);
    if (answer != nullptr) PQclear(answer);
    lost(error);
    return false;
}

bool PgLink::run(const std::string& sql, std::string* error) {
    if (!connect(error)) return false;
    PGresult* answer = PQexec(conn_, sql.c_str());
    ExecStatusType status = answer != nullptr ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        PQclear(answer);
        return true;
    }
    if (error != nullptr) *error = messageOf(conn_, answer);
    if (answer != nullptr) PQclear(answer);
    lost(error);
    return false;
}

}  // namespace store
}  // namespace site
