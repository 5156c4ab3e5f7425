// Splits one scenario line into words: whitespace separates them and `#`
// starts a comment that runs to the end of the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace battsim {

struct Token {
  std::string text;
  int column;  // 1-based, of the token's first character
};

// At most `max_tokens` of them: the rest of the line is not split.
std::vector<Token> tokenize_line(std::string_view line, size_t max_tokens = SIZE_MAX);

}  // namespace battsim
