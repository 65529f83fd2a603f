// The PostgreSQL back end's object, shared by its writing half (postgres.cpp) and its
// answering half (postgres_queries.cpp).
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "site/store/backend.h"
#include "site/store/postgres_link.h"

namespace site {
namespace store {

class PostgresBackend : public Backend {
  public:
    PostgresBackend(const std::string& url, bool forWriting);

    // Connects, takes the writer's place and readies the schema.
    bool open(OpenFailure* failure, std::string* error);

    bool write(const Batch& batch, std::string* error) override;
    bool prune(std::int64_t beforeMs, bool* done, std::string* error) override;

    bool where(std::int64_t atMs, const PlaceFilter& filter, bool all,
               std::vector<PlaceRecord>* rows, std::string* error) override;
    bool trail(std::uint32_t tagId, std::int64_t fromMs, std::int64_t toMs,
               std::vector<PlaceRecord>* rows, std::string* error) override;
    bool visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                std::vector<Visit>* rows, std::string* error) override;
    bool events(std::int64_t fromMs, std::int64_t toMs,
                const std::function<bool(const PlaceRecord&)>& each, std::string* error) override;
    bool placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                     std::vector<PlaceCount>* rows, std::string* error) override;
    bool readers(std::vector<std::string>* names, std::string* error) override;

  private:
    // A connection that is up, and for a writer holding the writer's place: made again after
    // the server dropped it.
    bool session(OpenFailure* failure, std::string* error);
    bool writeRows(const Batch& batch, std::string* error);
    bool makePartitions(std::int64_t timeMs, std::string* error);

    PgLink link_;
    bool forWriting_;
    std::set<std::int64_t> daysMade_;  // days whose partitions exist
    // The readers and tags already listed in their tables: not sent again.
    std::set<std::string> readersMet_;
    std::set<std::uint32_t> tagsMet_;
};

}  // namespace store
}  // namespace site
