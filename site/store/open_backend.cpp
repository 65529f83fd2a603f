// Which store a --db names: a PostgreSQL URL, or else the path of a SQLite file.
#include "site/store/postgres.h"
#include "site/store/sqlite_backend.h"

namespace site {
namespace store {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

std::unique_ptr<Backend> openBackend(const std::string& where, bool forWriting,
                                     OpenFailure* failure, std::string* error) {
    *failure = OpenFailure::NONE;
    if (where.empty()) {
        *failure = OpenFailure::REFUSED;
        *error = "--db: give a file path or a postgresql:// URL";
        return nullptr;
    }
    if (startsWith(where, "postgresql://") || startsWith(where, "postgres://"))
        return openPostgres(where, forWriting, failure, error);
    return openSqlite(where, forWriting, failure, error);
}

}  // namespace store
}  // namespace site
