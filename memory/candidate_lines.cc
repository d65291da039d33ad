#include "memory/candidate_lines.h"

#include <cstdint>

namespace tavrel::memory {

namespace {

// The three-byte UTF-8 forms of the glyphs a line is cut before; every one starts with 0xE2.
constexpr unsigned char kGlyphTails[][2] = {
    {0x9D, 0xAF},  // ❯
    {0x80, 0xBA},  // ›
    {0x8F, 0xBA},  // ⏺
    {0x80, 0xA2},  // •
    {0x8E, 0xBF},  // ⎿
    {0x9C, 0xBB},  // ✻
    {0x9C, 0xB3},  // ✳
    {0x80, 0xBB},  // ※
    {0x9A, 0xA0},  // ⚠
    {0x8F, 0xB5},  // ⏵
    {0x97, 0x90},  // ◐
    {0x94, 0x80},  // ─
    {0x95, 0xAD},  // ╭
    {0x94, 0x82},  // │
    {0x95, 0xB0},  // ╰
    {0x95, 0x8C},  // ╌
    {0x95, 0x90},  // ═
};

bool glyphAt(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (s[i] == '>' || s[i] == '$') return i + 1 < s.size() && s[i + 1] == ' ';
  if (at(i) != 0xE2 || i + 2 >= s.size()) return false;
  for (const auto& tail : kGlyphTails)
    if (at(i + 1) == tail[0] && at(i + 2) == tail[1]) return true;
  return false;
}

// The byte length of the code point that starts `s` (1 for a stray continuation byte).
size_t firstCodePointLength(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n <= s.size() ? n : s.size();
}

void keepTrimmed(std::string_view part, std::vector<std::string>& out) {
  size_t first = 0;
  size_t last = part.size();
  while (first < last && (part[first] == ' ' || part[first] == '\t')) ++first;
  while (last > first && (part[last - 1] == ' ' || part[last - 1] == '\t')) --last;
  if (first < last) out.emplace_back(part.substr(first, last - first));
}

// Cuts one line before each glyph that starts after its first character.
void cutLine(std::string_view line, std::vector<std::string>& out) {
  while (!line.empty()) {
    size_t cut = line.size();
    for (size_t i = firstCodePointLength(line); i < line.size(); ++i) {
      if (glyphAt(line, i)) {
        cut = i;
        break;
      }
    }
    keepTrimmed(line.substr(0, cut), out);
    line.remove_prefix(cut);
  }
}

// The length of the line break at `i`, or 0 when none starts there.
size_t lineBreakAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto t = static_cast<unsigned char>(s[i + 2]);
    if (t == 0xA8 || t == 0xA9) return 3;
  }
  return 0;
}

}  // namespace

std::vector<std::string> candidateLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size();) {
    const size_t brk = i < text.size() ? lineBreakAt(text, i) : 1;
    if (brk == 0) {
      ++i;
      continue;
    }
    if (i > start) cutLine(text.substr(start, i - start), out);
    i += brk;
    start = i;
  }
  return out;
}

}  // namespace tavrel::memory
