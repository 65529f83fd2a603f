// The site's history in one SQLite file: WAL, one writer (held by a lock on the file), readers
// that never wait for it, statements prepared once and every value bound as a parameter.
#pragma once
#include <memory>
#include <string>

#include "site/store/backend.h"

namespace site {
namespace store {

std::unique_ptr<Backend> openSqlite(const std::string& path, bool forWriting, OpenFailure* failure,
                                    std::string* error);

}  // namespace store
}  // namespace site
