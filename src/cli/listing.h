#pragma once
// How the look-ups print: one line per code (the code, a tab, the whole
// description) or, with --json, one JSON array of objects with "code",
// "description" and "lines". The table's code page 437 text goes out as
// UTF-8.
#include <ostream>
#include <vector>

#include "cli/lookup.h"

namespace kx::cli {

void print_lines(std::ostream& out, const std::vector<CodeEntry>& entries);
void print_json(std::ostream& out, const std::vector<CodeEntry>& entries);

}  // namespace kx::cli
