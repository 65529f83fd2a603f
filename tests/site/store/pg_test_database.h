// A database of one test's own in the test run's PostgreSQL server (the ctest fixture
// pg_server, found through TAGWATCH_PG_TEST_DIR), removed again when the test ends.
#pragma once
#include <string>
#include <vector>

class PgTestDatabase {
  public:
    PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;
    ~PgTestDatabase();

    // The database's postgresql:// URL; empty, with the reason in `problem`, when there is no
    // server to make it in.
    const std::string& url() const { return url_; }
    const std::string& problem() const { return problem_; }
    // The URL of another database of the same server, which need not exist.
    std::string urlOf(const std::string& database) const;

    // Runs statements on this database as its owner, behind the back end's back; false with
    // the server's message in `error`.
    bool run(const std::string& sql, std::string* error = nullptr) const;
    // One statement's rows as texts ("" for NULL), `params` as its $1, $2, ...
    using Rows = std::vector<std::vector<std::string>>;
    bool query(const std::string& sql, const std::vector<std::string>& params, Rows* rows,
               std::string* error = nullptr) const;

  private:
    std::string host_;
    std::string name_;
    std::string url_;
    std::string problem_;
};
