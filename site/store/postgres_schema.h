// The history's tables in PostgreSQL: made, upgraded or refused by their version, and the day
// partitions that every record table is split into.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "site/store/backend.h"
#include "site/store/postgres_link.h"

namespace site {
namespace store {

constexpr std::int64_t DAY_MS = 24LL * 60 * 60 * 1000;

// The tables split by day, each with a partition per UTC day.
extern const char* const PARTITIONED_TABLES[3];

// Makes the tables in an empty database (when `forWriting`), upgrades older ones (when
// `forWriting`), refuses a newer schema and, for reading, a database without a history.
bool preparePgSchema(PgLink& link, bool forWriting, OpenFailure* failure, std::string* error);

// The day (days since 1970, UTC) a time falls on, and the partition of `table` for that day,
// e.g. "place_events_20261213".
std::int64_t dayOf(std::int64_t timeMs);
std::string partitionName(const char* table, std::int64_t day);

// Makes the partitions of every record table for `day`, if missing.
bool createDayPartitions(PgLink& link, std::int64_t day, std::string* error);

// The days that have a partition of `table`, oldest first.
bool listPartitionDays(PgLink& link, const char* table, std::vector<std::int64_t>* days,
                       std::string* error);

}  // namespace store
}  // namespace site
