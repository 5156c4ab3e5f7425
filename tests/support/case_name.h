// A parameterised case's name for ctest, made from its description: the words
// run together, each capitalised ("for holds over its window" is
// ForHoldsOverItsWindow), a possessive's s left out. Reading stops at `stop`
// (or the end), so a description can carry detail the name leaves out.
#pragma once

#include <cctype>
#include <string>

namespace vh::test {

inline std::string CaseNameOf(const char* description, char stop = '\0') {
  std::string n;
  std::string word;
  for (const char* p = description;; ++p) {
    const bool end = *p == 0 || *p == stop;
    if (!end && std::isalnum(static_cast<unsigned char>(*p))) {
      word += *p;
      continue;
    }
    if (!word.empty() && word != "s") n += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))) + word.substr(1);
    word.clear();
    if (end) break;
  }
  return n;
}

}  // namespace vh::test
