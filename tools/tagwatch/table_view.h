// tagwatch watch --format table: the whole table, sorted by tag id, for a person at a terminal.
#pragma once
#include <cstdio>
#include <vector>

#include "tags/tag_table.h"

// The cursor home and clear-screen sequences that terminals (and consoles since Windows 10)
// understand: each redraw of a table starts with them.
constexpr const char* CLEAR_SCREEN = "\x1b[H\x1b[2J";

// Clears the terminal and draws every row of `table`, copied into `rows` (which holds the
// table's capacity); false when the write failed.
bool writeTable(std::FILE* out, const TagTable& table, bool loggedIn,
                std::vector<TagRowView>& rows);
