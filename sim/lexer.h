// Splits one scenario line into words: whitespace separates them and `#`
// starts a comment that runs to the end of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace battsim {

struct Token {
  std::string text;
  int column;  // 1-based, of the token's first character
};

std::vector<Token> tokenize_line(std::string_view line);

}  // namespace battsim
