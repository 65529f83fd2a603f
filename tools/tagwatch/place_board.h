// tagwatch watch --format table with places: one row per tag with its place, sorted by tag id,
// under a line that gives every reader's link state, redrawn once a second for a person.
#pragma once
#include <cstdio>
#include <memory>
#include <vector>

#include "site/places.h"
#include "tools/tagwatch/place_feed.h"
#include "tools/tagwatch/reader_link.h"

// False when the write failed.
bool writeBoard(std::FILE* out, const std::vector<site::TagPlaceRow>& rows,
                const std::vector<std::unique_ptr<ReaderLink>>& links, const PlaceFeed& places);
