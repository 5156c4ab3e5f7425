// CSV cells: quoted only where they must be, one line per row.
#pragma once

#include <string>
#include <vector>

namespace battsim::sweep {

std::string csv_cell(const std::string& text);
std::string csv_row(const std::vector<std::string>& cells);  // with its newline

}  // namespace battsim::sweep
