#include "platform/text.h"

#include "platform/byte_scan.h"
#include "platform/json.h"

#include <cstring>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::platform {
namespace {

icu::UnicodeString toUnicode(std::string_view s) {
  // fromUTF8 replaces every ill-formed sequence with U+FFFD.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

enum class Form { nfc, nfd, nfkc, nfkd };

const icu::Normalizer2& normalizer(Form form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = nullptr;
  switch (form) {
    case Form::nfc:
      n = icu::Normalizer2::getNFCInstance(status);
      break;
    case Form::nfd:
      n = icu::Normalizer2::getNFDInstance(status);
      break;
    case Form::nfkc:
      n = icu::Normalizer2::getNFKCInstance(status);
      break;
    case Form::nfkd:
      n = icu::Normalizer2::getNFKDInstance(status);
      break;
  }
  // The normalisation data is built into ICU's common library; its absence is a broken
  // installation, not a condition of the input.
  if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU normalizer unavailable");
  return *n;
}

icu::UnicodeString normalize(const icu::UnicodeString& s, Form form) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer(form).normalize(s, status);
  if (U_FAILURE(status)) return s;
  return out;
}

// ASCII text is its own normal form in every form, so it skips ICU.
std::string normalizeUTF8(std::string_view s, Form form) {
  if (isASCII(s)) return std::string(s);
  return toUTF8(normalize(toUnicode(s), form));
}

}  // namespace

// Decodes the code point at byte `i` of `s`, advancing `i`; U+FFFD for a bad sequence.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  int32_t offset = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(offset);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

// A character break iterator for this thread, reused across calls.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

// Whether a code point's Grapheme_Cluster_Break value is Other, Control, CR or LF. Between
// two such code points there is always a cluster boundary, except inside CR LF: every rule
// that joins two code points needs an extending, spacing, joining, prepended, regional
// indicator or Hangul code point on one side of the join, and every rule that looks further
// back (emoji ZWJ sequences, regional indicator pairs, Indic conjuncts) only looks back
// across such code points.
bool independentForBreaks(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF:
      return true;
    default:
      return false;
  }
}

// The Basic Multilingual Plane's answers, kept for each block of 256 code points from the
// first time a text holds one of them: a text touches few blocks, so a short command pays
// for a few hundred lookups, not for the whole plane. Threads that fill the same block at
// once store the same bits; a block's bits are published by its flag (release, then acquire).
struct BreakBlocks {
  std::atomic<bool> filled[256];
  std::atomic<uint64_t> bits[256][4];
};
BreakBlocks gBreakBlocks;

bool alwaysBreaks(UChar32 c) {
  if (c < 0x80) return true;
  if (c >= 0x10000) return independentForBreaks(c);  // the other planes are rare in text
  const auto block = static_cast<size_t>(c) >> 8;
  std::atomic<uint64_t>* bits = gBreakBlocks.bits[block];
  if (!gBreakBlocks.filled[block].load(std::memory_order_acquire)) {
    for (size_t word = 0; word < 4; ++word) {
      uint64_t value = 0;
      for (uint64_t bit = 0; bit < 64; ++bit) {
        const auto member = static_cast<UChar32>((block << 8) | (word << 6) | bit);
        if (independentForBreaks(member)) value |= uint64_t{1} << bit;
      }
      bits[word].store(value, std::memory_order_relaxed);
    }
    gBreakBlocks.filled[block].store(true, std::memory_order_release);
  }
  const auto low = static_cast<size_t>(c) & 0xff;
  return (bits[low >> 6].load(std::memory_order_relaxed) >> (low & 63)) & 1;
}

// Breaks `s` with the character break iterator, calling `onBoundary(start, end)` with byte
// offsets from `base`; returns false when `onBoundary` did.
template <typename F>
bool breakWithICU(std::string_view s, size_t base, F& onBoundary) {
  icu::BreakIterator* it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (it == nullptr || U_FAILURE(status)) {
    // Without break data each code point stands alone.
    if (text != nullptr) utext_close(text);
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      nextCodePoint(s, i);
      if (!onBoundary(base + start, base + i)) return false;
    }
    return true;
  }
  it->setText(text, status);
  bool more = true;
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
    if (!onBoundary(base + static_cast<size_t>(start), base + static_cast<size_t>(end))) {
      more = false;
      break;
    }
    start = end;
  }
  // Detach the iterator from the text before closing it.
  icu::UnicodeString empty;
  it->setText(empty);
  utext_close(text);
  return more;
}

// Calls `onBoundary(start, end)` for each cluster of `s`, in byte offsets; stops when it
// returns false. The text is cut wherever a boundary is certain from the two code points
// beside it (see `alwaysBreaks`); a stretch between two such cuts that holds more than one
// code point goes to the break iterator on its own. The rules never look back past a
// code point for which `alwaysBreaks` holds, so each stretch breaks as it would in the whole
// text. Ill-formed sequences are always left to the break iterator.
template <typename F>
void forEachGrapheme(std::string_view s, F onBoundary) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  size_t stretch = 0;       // where the current stretch starts
  size_t last = 0;          // where its last code point starts
  bool lastBreaks = false;  // whether that code point always breaks
  bool lastCR = false;
  auto flush = [&](size_t end) {
    if (end == stretch) return true;
    if (last == stretch || (end - stretch == 2 && s[stretch] == '\r' && s[stretch + 1] == '\n')) {
      return static_cast<bool>(onBoundary(stretch, end));
    }
    return breakWithICU(s.substr(stretch, end - stretch), stretch, onBoundary);
  };
  for (int32_t i = 0; i < length;) {
    const size_t at = static_cast<size_t>(i);
    UChar32 c = bytes[i];
    bool breaks;
    if (c < 0x80) {
      ++i;
      breaks = true;
    } else {
      U8_NEXT(bytes, i, length, c);
      breaks = c >= 0 && alwaysBreaks(c);
    }
    if (at > 0 && breaks && lastBreaks && !(lastCR && c == '\n')) {
      if (!flush(at)) return;
      stretch = at;
    }
    last = at;
    lastBreaks = breaks;
    lastCR = c == '\r';
  }
  flush(s.size());
}

}  // namespace

std::string nfc(std::string_view s) { return normalizeUTF8(s, Form::nfc); }
std::string nfd(std::string_view s) { return normalizeUTF8(s, Form::nfd); }
std::string nfkc(std::string_view s) { return normalizeUTF8(s, Form::nfkc); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Distinct ASCII texts are never equivalent: nothing in them decomposes or composes.
  if (isASCII(a) && isASCII(b)) return false;
  return normalize(toUnicode(a), Form::nfd) == normalize(toUnicode(b), Form::nfd);
}

namespace {

// Lower-cased ASCII: the full Unicode mapping changes only A to Z there.
std::string asciiLowercased(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string lowercased(std::string_view s) {
  if (isASCII(s)) return asciiLowercased(s);
  icu::UnicodeString u = toUnicode(s);
  u.toLower(icu::Locale::getRoot());
  return toUTF8(u);
}

bool inTrimSet(char32_t c, TrimSet set) {
  auto isNewline = [](char32_t x) {
    return (x >= 0x0A && x <= 0x0D) || x == 0x85 || x == 0x2028 || x == 0x2029;
  };
  int8_t category = u_charType(static_cast<UChar32>(c));
  switch (set) {
    case TrimSet::whitespaces:
      return c == 0x09 || category == U_SPACE_SEPARATOR;
    case TrimSet::newlines:
      return isNewline(c);
    case TrimSet::whitespacesAndNewlines:
      return c == 0x09 || isNewline(c) || category == U_SPACE_SEPARATOR ||
             category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
  }
  return false;
}

std::string trimmed(std::string_view s, TrimSet set) {
  // Find the first code point outside the set, then the end of the last one.
  size_t begin = s.size();
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = nextCodePoint(s, i);
    if (!inTrimSet(c, set)) {
      if (begin == s.size()) begin = start;
      end = i;
    }
  }
  if (begin >= end) return {};
  return std::string(s.substr(begin, end - begin));
}

std::string folded(std::string_view s, FoldOptions options) {
  // ASCII has no marks, no wide or narrow forms and is its own NFC: only case folds it.
  if (isASCII(s)) return options.caseInsensitive ? asciiLowercased(s) : std::string(s);
  icu::UnicodeString u = toUnicode(s);
  if (options.widthInsensitive) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < u.length();) {
      UChar32 c = u.char32At(i);
      i += U16_LENGTH(c);
      int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
      if (type == U_DT_WIDE || type == U_DT_NARROW) {
        out.append(normalize(icu::UnicodeString(c), Form::nfkd));
      } else {
        out.append(c);
      }
    }
    u = out;
  }
  if (options.caseInsensitive) u.foldCase(U_FOLD_CASE_DEFAULT);
  if (options.diacriticInsensitive) {
    icu::UnicodeString decomposed = normalize(u, Form::nfd);
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
      UChar32 c = decomposed.char32At(i);
      i += U16_LENGTH(c);
      if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    }
    u = out;
  }
  return toUTF8(normalize(u, Form::nfc));
}

std::string simpleCaseFolded(std::string_view s) {
  // ASCII folds as it lowercases.
  if (isASCII(s)) return asciiLowercased(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const UChar32 c = static_cast<UChar32>(nextCodePoint(s, i));
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, f);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Through the common ASCII prefix byte by byte. Each code point folds to exactly one code
  // point, so an ASCII difference, or one text ending in ASCII before the other, settles it.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  // Eight bytes at a time while they are the same ASCII bytes.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y || (x & 0x8080808080808080ULL) != 0) break;
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) return simpleCaseFolded(a.substr(i)) == simpleCaseFolded(b.substr(i));
    if (x != y && (x | 0x20) != (y | 0x20)) return false;
    if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z')) return false;
  }
  return a.size() == b.size();
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (isASCII(text) && isASCII(part)) {
    // ASCII folds as it lowercases: search in place.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
  }
  return simpleCaseFolded(text).find(simpleCaseFolded(part)) != std::string::npos;
}

bool isAlphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isWhiteSpace(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool hasNumericType(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

char32_t firstCodePoint(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = 0;
  return nextCodePoint(s, i);
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) out.push_back(nextCodePoint(s, i));
  return out;
}

bool isValidUTF8(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(s.size());
  if (static_cast<size_t>(length) != s.size()) return false;
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string repairedUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = nextCodePoint(s, i);
    if (c != 0xFFFD) {
      out.append(s.data() + start, i - start);
      continue;
    }
    out.append("\xEF\xBF\xBD");
  }
  return out;
}

std::vector<std::string_view> graphemes(std::string_view s) {
  // In well-formed text each cluster holds at least one code point, and each code point
  // begins with a byte that is not a continuation byte (10xxxxxx): room for that many
  // clusters is usually exactly enough.
  size_t leads = 0;
  for (unsigned char c : s) leads += (c & 0xC0) != 0x80;
  std::vector<std::string_view> out;
  out.reserve(leads);
  forEachGrapheme(s, [&](size_t start, size_t end) {
    out.push_back(s.substr(start, end - start));
    return true;
  });
  return out;
}

size_t graphemeCount(std::string_view s) {
  size_t n = 0;
  forEachGrapheme(s, [&](size_t, size_t) {
    ++n;
    return true;
  });
  return n;
}

std::string_view graphemeSuffix(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  const size_t least = s.size() - maxBytes;
  size_t cut = s.size();
  forEachGrapheme(s, [&](size_t start, size_t) {
    if (start < least) return true;
    cut = start;
    return false;
  });
  return s.substr(cut);
}

std::string_view graphemePrefix(std::string_view s, size_t count) {
  if (count == 0) return s.substr(0, 0);
  size_t n = 0;
  size_t cut = s.size();
  forEachGrapheme(s, [&](size_t, size_t end) {
    if (++n == count) {
      cut = end;
      return false;
    }
    return true;
  });
  return s.substr(0, cut);
}

std::string debugQuoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%X}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// ---- UTF-8 ----

bool isWellFormedUTF8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Runs of ASCII 32 bytes at a time; a block with a high bit leads straight to its first
    // such byte, so a text with scattered non-ASCII characters tests each block once.
    while (i + 32 <= n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                            (static_cast<unsigned>(_mm_movemask_epi8(b)) << 16);
      if (high != 0) {
        i += static_cast<size_t>(__builtin_ctz(high));
        break;
      }
      i += 32;
    }
    if (i == n) break;
#endif
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

std::string replacingIllFormedUTF8(std::string_view bytes) {
  if (isWellFormedUTF8(bytes)) return std::string(bytes);
  // The JSON reader's checks of one sequence serve here too.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  std::string out;
  out.reserve(bytes.size() + 16);
  while (p != end) {
    size_t n = *p < 0x80 ? 1 : json::detail::utf8SequenceLength(p, end);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      p += json::detail::illFormedUTF8Length(p, end);
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return out;
}

}  // namespace tavrel::platform
