// tagwatch watch --format table: the whole table, sorted by tag id, for a person at a terminal.
#pragma once
#include <cstdio>
#include <vector>

#include "tags/tag_table.h"

// Clears the terminal and draws every row of `table`, copied into `rows` (which holds the
// table's capacity); false when the write failed.
bool writeTable(std::FILE* out, const TagTable& table, bool loggedIn,
                std::vector<TagRowView>& rows);
