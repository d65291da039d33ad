// Reading tests/fixtures/engine-mask/python-mask.golden.gz, the answers of the Python mask
// and of the tombstone matcher's transcription under CPython (scripts/refresh-python-oracle-mask
// documents the records), for the tests of engine-mask and engine-store.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_paths.h"

namespace tavrel::engine::maskgolden {

// The file's lines; none when it cannot be read (gzip reads it back).
inline std::vector<std::string> lines() {
  const std::string command = "gzip -dc '" + std::string(TAVREL_SOURCE_DIR) +
                              "/tests/fixtures/engine-mask/python-mask.golden.gz'";
  std::vector<std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Splits at a raw separator byte, leaving the pieces escaped.
inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t cut = s.find(sep, pos);
    out.push_back(s.substr(pos, cut == std::string::npos ? cut : cut - pos));
    if (cut == std::string::npos) return out;
    pos = cut + 1;
  }
}

// A field as the generator's esc() wrote it: "\\\\" is a backslash, "\\xNN" a byte.
inline std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    }
  }
  return out;
}

// The long text a recipe stands for: pieces "<count>\x1f<unit>" joined by "\x1e".
inline std::string recipeText(const std::string& recipe) {
  std::string out;
  for (const std::string& piece : split(recipe, '\x1e')) {
    const size_t cut = piece.find('\x1f');
    const std::string unit = unescape(piece.substr(cut + 1));
    for (long long k = std::stoll(piece.substr(0, cut)); k > 0; --k) out += unit;
  }
  return out;
}

}  // namespace tavrel::engine::maskgolden
