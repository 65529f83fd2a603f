// tagwatch watch --format table: the whole table, sorted by tag id, for a person at a terminal.
#pragma once
#include <cstdio>

// Clears the terminal and draws every row; false when the write failed.
bool writeTable(std::FILE* out, bool loggedIn);
