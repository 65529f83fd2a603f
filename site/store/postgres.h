// The site's history in a PostgreSQL database (libpq): the same tables as a SQLite file, each
// record table split into one partition per UTC day so that old days go away whole.
#pragma once
#include <memory>
#include <string>

#include "site/store/backend.h"

namespace site {
namespace store {

// `url` is a postgresql:// (or postgres://) URL, libpq's form; for a server on this machine's
// Unix socket e.g. "postgresql:///tagwatch?host=/run/postgresql". A URL libpq cannot read is
// REFUSED, a server that cannot be reached UNREACHABLE. A database without a history is given
// one when `forWriting`; a query finds it REFUSED.
std::unique_ptr<Backend> openPostgres(const std::string& url, bool forWriting, OpenFailure* failure,
                                      std::string* error);

}  // namespace store
}  // namespace site
