// A build without the PostgreSQL back end: a postgresql:// URL is refused plainly.
#include "site/store/postgres.h"

namespace site {
namespace store {

std::unique_ptr<Backend> openPostgres(const std::string& url, bool forWriting, OpenFailure* failure,
                                      std::string* error) {
    (void)url;
    (void)forWriting;
    *failure = OpenFailure::REFUSED;
    *error = "PostgreSQL support is not built in";
    return nullptr;
}

}  // namespace store
}  // namespace site
