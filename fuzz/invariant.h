// Checks shared by the fuzz targets.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

#include "filter/ast.h"

// The placeholders of text run $1..$n from left to right, each once, and n
// equals the number of parameters; aborts otherwise.
inline void CheckPlaceholders(const std::string& text, size_t params) {
  size_t next = 1;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '$') continue;
    size_t j = i + 1;
    size_t n = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) n = n * 10 + (text[j++] - '0');
    if (j == i + 1 || n != next) std::abort();
    next++;
  }
  if (next - 1 != params) std::abort();
}
