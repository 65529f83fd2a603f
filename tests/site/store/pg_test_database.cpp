/*
 * Makes a database of its own on the PostgreSQL test server, whose socket folder is read from the
 * host file in TAGWATCH_PG_TEST_DIR, and drops it again on destruction. The constructor stops at
 * the first failure, setting problem_ and leaving url_ empty; only a set url_ makes the destructor
 * drop anything. run and query each open a new PgLink to url_ per call, and query copies every
 * cell of the result into a row of texts.
 */
#include "tests/site/store/pg_test_database.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

#include "site/store/postgres_link.h"

namespace {

// Counts the databases made in this process, so two in the same run differ in their last number.
std::atomic<int> databasesMade{0};

// Test programs run side by side against one server: each takes a random name of its own.
std::string runName() {
    // Computed once per process: every database of one test program shares this prefix.
    static const std::string name = [] {
        std::random_device random;
        // Two random numbers written as decimal digits, so the name needs no quoting in SQL.
        return std::to_string(random()) + std::to_string(random() % 1000);
    }();
    return name;
}

// The socket folder as a URL's parameter: anything but the plainest characters escaped.
std::string escaped(const std::string& text) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            // Any other byte becomes '%' and two upper-case hex digits, for example a space (0x20)
            // becomes "%20".
            out += HEX[c & 15];
        }
    }
    return out;
}

}  // namespace

PgTestDatabase::PgTestDatabase() {
    const char* dir = std::getenv("TAGWATCH_PG_TEST_DIR");
    if (dir == nullptr || *dir == '\0') {
        problem_ =
            "TAGWATCH_PG_TEST_DIR is not set (run the test through ctest, which starts "
            "the server)";
        return;
    }
    std::ifstream hostFile(std::string(dir) + "/host");
    // Only the file's first line is read; a missing file and an empty line both count as no
    // server.
    if (!std::getline(hostFile, host_) || host_.empty()) {
        problem_ = std::string("no PostgreSQL test server in ") + dir;
        return;
    }
    // For example "tagwatch_test_" + the run's digits + "_0", then "_1" for the next one.
    name_ = "tagwatch_test_" + runName() + "_" + std::to_string(databasesMade++);
    std::string error;
    // Connects to the server's "postgres" database, because the one being made does not exist yet.
    site::store::PgLink server(urlOf("postgres"));
    // The name is made of digits and letters here; CREATE DATABASE takes no parameters.
    if (!server.run("CREATE DATABASE " + name_, &error)) {
        problem_ = "cannot make a test database: " + error;
        return;
    }
    url_ = urlOf(name_);
}

PgTestDatabase::~PgTestDatabase() {
    // No URL means no database was made, so there is nothing to drop.
    if (url_.empty()) return;
    site::store::PgLink server(urlOf("postgres"));
    std::string ignored;
    // FORCE ends sessions still connected to it, so the drop does not fail on them; its error is
    // ignored.
    server.run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", &ignored);
}

std::string PgTestDatabase::urlOf(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + escaped(host_) + "&user=postgres";
}

bool PgTestDatabase::run(const std::string& sql, std::string* error) const {
    site::store::PgLink link(url_);
    std::string ignored;
    return link.run(sql, error != nullptr ? error : &ignored);
}

bool PgTestDatabase::query(const std::string& sql, const std::vector<std::string>& params,
                           Rows* rows, std::string* error) const {
    site::store::PgLink link(url_);
    site::store::PgParams values;
    for (const std::string& value : params) values.add(value);
    site::store::PgResult result;
    std::string ignored;
    if (!link.run(sql, values, &result, error != nullptr ? error : &ignored)) return false;
    // The caller's rows are cleared only after the statement succeeds, so a failed query leaves
    // them as they were.
    rows->clear();
    for (int row = 0; row < result.rows(); ++row) {
        rows->emplace_back();
        for (int column = 0; column < result.columns(); ++column)
            rows->back().push_back(result.text(row, column));
    }
    return true;
}
