#include "sim/lexer.h"

namespace battsim {

std::vector<Token> tokenize_line(std::string_view line, size_t max_tokens) {
  std::vector<Token> out;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < line.size() && out.size() < max_tokens) {
    while (i < line.size() && space(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    size_t start = i;
    while (i < line.size() && !space(line[i]) && line[i] != '#') ++i;
    out.push_back({std::string(line.substr(start, i - start)), static_cast<int>(start) + 1});
  }
  return out;
}

}  // namespace battsim
