// The history's tables in a SQLite file, and the steps that bring an older file up to date.
// A PostgreSQL store keeps the same tables, columns and meanings (with day partitions).
//
//   schema_version  version                        one row: the layout this file has
//   readers         name                           every reader heard of
//   tags            tag_id                         every tag heard of (where() asks per tag)
//   place_events    id, time_ms, event, tag_id, reader, station, from_reader, from_station,
//                   rssi, distance_cm, distance_calibrated_cm, distance_error_cm, low_battery
//                   id is the order of writing, which breaks ties between events of one
//                   second; reader/station is the place (for a leave, the place left);
//                   from_* only on a move; absent values are NULL
//   sightings       time_ms, tag_id, reader, station, count, strongest_rssi, last_rssi,
//                   distance_cm, distance_calibrated_cm, distance_error_cm, state, extra
//                   one row per tag per place per sample period (time_ms: its last sighting;
//                   extra: upper-case hex pairs); appended in time order and pruned in rowid
//                   order, so it needs no index of its own
//   links           time_ms, reader, logged_in     every login and every lost link
//
// Times are UTC milliseconds since 1970. Version 1 had no calibrated distances.
#pragma once

namespace site {
namespace store {

constexpr const char* HISTORY_TABLES = R"(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE readers (name TEXT PRIMARY KEY);
CREATE TABLE tags (tag_id INTEGER PRIMARY KEY);
CREATE TABLE place_events (
  id INTEGER PRIMARY KEY,
  time_ms INTEGER NOT NULL,
  event TEXT NOT NULL,
  tag_id INTEGER NOT NULL,
  reader TEXT NOT NULL,
  station INTEGER NOT NULL,
  from_reader TEXT,
  from_station INTEGER,
  rssi INTEGER,
  distance_cm INTEGER,
  distance_calibrated_cm INTEGER,
  distance_error_cm INTEGER,
  low_battery INTEGER NOT NULL);
CREATE INDEX place_events_by_time ON place_events (time_ms);
CREATE INDEX place_events_by_tag ON place_events (tag_id, time_ms);
CREATE INDEX place_events_by_place ON place_events (reader, station, time_ms);
CREATE INDEX place_events_by_from ON place_events (from_reader, from_station, time_ms);
CREATE TABLE sightings (
  time_ms INTEGER NOT NULL,
  tag_id INTEGER NOT NULL,
  reader TEXT NOT NULL,
  station INTEGER NOT NULL,
  count INTEGER NOT NULL,
  strongest_rssi INTEGER,
  last_rssi INTEGER,
  distance_cm INTEGER,
  distance_calibrated_cm INTEGER,
  distance_error_cm INTEGER,
  state INTEGER NOT NULL,
  extra TEXT NOT NULL);
CREATE TABLE links (time_ms INTEGER NOT NULL, reader TEXT NOT NULL, logged_in INTEGER NOT NULL);
CREATE INDEX links_by_time ON links (time_ms);
)";

// What turns version N into N + 1, in order from version 1.
constexpr const char* HISTORY_UPGRADES[] = {
    R"(
ALTER TABLE place_events ADD COLUMN distance_calibrated_cm INTEGER;
ALTER TABLE place_events ADD COLUMN distance_error_cm INTEGER;
ALTER TABLE sightings ADD COLUMN distance_calibrated_cm INTEGER;
ALTER TABLE sightings ADD COLUMN distance_error_cm INTEGER;
)",
};

}  // namespace store
}  // namespace site
