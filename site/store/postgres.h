// The site's history in a PostgreSQL database: the same tables as a SQLite file, kept in day
// partitions. `url` is a postgresql:// URL (libpq's form, e.g.
// postgresql:///tagwatch?host=/run/postgresql for a Unix socket).
#pragma once
#include <memory>
#include <string>

#include "site/store/backend.h"

namespace site {
namespace store {

std::unique_ptr<Backend> openPostgres(const std::string& url, bool forWriting, OpenFailure* failure,
                                      std::string* error);

}  // namespace store
}  // namespace site
