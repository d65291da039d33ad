// Term and tombstone matching, the scrub of a cell, and the SQL functions over them.
#include "engine-store/tombstones.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "engine-core/digest.h"
#include "engine-core/unicode.h"
#include "platform/byte_scan.h"
#include "platform/text.h"

namespace tavrel::engine {

namespace {

// The code points of the casefolded text and the UTF-8 byte offset of each (plus the end).
struct Folded {
  Scalars scalars;
  std::string utf8;
  std::vector<size_t> offsets;
  explicit Folded(std::string_view text) : scalars(PyStr(text).casefold().scalars()) {
    offsets.reserve(scalars.size() + 1);
    for (CodePoint c : scalars) {
      offsets.push_back(utf8.size());
      PyUTF8::append(c, utf8);
    }
    offsets.push_back(utf8.size());
  }
  int64_t count() const { return static_cast<int64_t>(scalars.size()); }
  std::string_view window(int64_t start, int64_t n) const {
    size_t a = offsets[static_cast<size_t>(start)], b = offsets[static_cast<size_t>(start + n)];
    return std::string_view(utf8).substr(a, b - a);
  }
};

// The end of the run of one repeated byte that holds `a`: the first index after `a` whose
// byte differs. Long runs are compared a block at a time against themselves shifted by one.
size_t byteRunEnd(std::string_view t, size_t a) {
  const size_t n = t.size();
  size_t b = a + 1;
  for (; b < n && b - a < 64; ++b) {
    if (t[b] != t[a]) return b;
  }
  while (b < n) {
    const size_t k = std::min<size_t>(4096, n - b);
    if (std::memcmp(t.data() + b, t.data() + b - 1, k) != 0) {
      while (t[b] == t[a]) ++b;
      return b;
    }
    b += k;
  }
  return n;
}

// The windows of length n that differ from the window before them, in order: a window q > 0
// does exactly when some boundary (a position whose code point differs from the one before
// it; `boundaries` may list more, never fewer) lies in [q, q + n - 1]. `visit(q, single)` is
// told whether the window is one repeated code point and returns true to stop.
template <class Visit>
bool eachNewWindow(int64_t count, int64_t n, const std::vector<uint32_t>& boundaries, Visit visit) {
  auto next = boundaries.begin();
  // The first boundary at or after x; x never decreases.
  auto boundaryFrom = [&](int64_t x) {
    while (next != boundaries.end() && *next < x) ++next;
    return next == boundaries.end() ? count : static_cast<int64_t>(*next);
  };
  int64_t q = 0;
  while (q + n <= count) {
    const int64_t b = boundaryFrom(q + 1);
    if (visit(q, b >= q + n)) return true;
    if (b >= count) return false;
    q = b <= q + n ? q + 1 : b - n + 1;
  }
  return false;
}

bool jsonHolds(const PyJSON& v, const ForgetMatcher& m) {
  if (const std::string* s = v.stringValue()) return m.holds(*s);
  if (const PyJSON::Array* a = v.arrayValue()) {
    for (const PyJSON& item : *a) {
      if (jsonHolds(item, m)) return true;
    }
    return false;
  }
  if (const PyJSONObject* o = v.objectValue()) {
    const auto& structural = StoreSchema::structuralJSONKeys();
    for (size_t i = 0; i < o->keys().size(); ++i) {
      if (structural.count(o->keys()[i])) continue;
      if (jsonHolds(o->values()[i], m)) return true;
    }
  }
  return false;
}

bool anyString(const PyJSON& v, const ForgetMatcher& m) {
  if (const std::string* s = v.stringValue()) return m.holds(*s);
  if (const PyJSON::Array* a = v.arrayValue()) {
    for (const PyJSON& item : *a) {
      if (anyString(item, m)) return true;
    }
    return false;
  }
  if (const PyJSONObject* o = v.objectValue()) {
    for (size_t i = 0; i < o->keys().size(); ++i) {
      if (m.holds(o->keys()[i]) || anyString(o->values()[i], m)) return true;
    }
  }
  return false;
}

PyJSON scrubJSON(const PyJSON& v, const ForgetMatcher& m) {
  if (const std::string* s = v.stringValue()) return m.holds(*s) ? PyJSON() : v;
  if (const PyJSON::Array* a = v.arrayValue()) {
    PyJSON::Array out;
    for (const PyJSON& item : *a) out.push_back(scrubJSON(item, m));
    return PyJSON(std::move(out));
  }
  if (const PyJSONObject* o = v.objectValue()) {
    const auto& structural = StoreSchema::structuralJSONKeys();
    std::vector<std::pair<std::string, PyJSON>> members;
    for (size_t i = 0; i < o->keys().size(); ++i) {
      const std::string& k = o->keys()[i];
      members.emplace_back(k, structural.count(k) ? o->values()[i] : scrubJSON(o->values()[i], m));
    }
    return PyJSON(PyJSONObject(std::move(members)));
  }
  return v;
}

std::optional<PyJSON> parsed(std::string_view text) {
  try {
    return PyJSON::parse(text);
  } catch (const PyJSONError&) {
    return std::nullopt;
  }
}

// The state SQLite owns for one registered function.
struct FunctionContext {
  std::shared_ptr<const ForgetMatcher> matcher;
  bool scrub = false;
};

void invoke(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* context = static_cast<FunctionContext*>(sqlite3_user_data(ctx));
  if (context == nullptr || argv == nullptr || argc != 2 || argv[0] == nullptr ||
      argv[1] == nullptr || !context->matcher) {
    sqlite3_result_error_code(ctx, SQLITE_MISUSE);
    return;
  }
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    if (context->scrub) {
      sqlite3_result_value(ctx, argv[0]);
    } else {
      sqlite3_result_int(ctx, 0);
    }
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (p == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  std::string text(p, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  if (!platform::isWellFormedUTF8(text)) text = PyUnicode::decodeUTF8(text).string();
  ContentKind kind = ContentKind::text;
  if (sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
    int64_t k = sqlite3_value_int64(argv[1]);
    if (k == 2) kind = ContentKind::wire;
    if (k == 1) kind = ContentKind::json;
  }
  try {
    if (!context->scrub) {
      sqlite3_result_int(ctx, ForgetScrub::holds(text, kind, *context->matcher) ? 1 : 0);
      return;
    }
    std::optional<std::string> r = ForgetScrub::scrubbed(text, kind, *context->matcher);
    if (!r) {
      sqlite3_result_null(ctx);
    } else if (r->size() >= (size_t{1} << 31)) {
      sqlite3_result_error_toobig(ctx);
    } else {
      sqlite3_result_text(ctx, r->data(), static_cast<int>(r->size()), SQLITE_TRANSIENT);
    }
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

void destroy(void* p) { delete static_cast<FunctionContext*>(p); }

}  // namespace

std::string StoreForget::tombstoneHash(std::string_view text, std::string_view key) {
  BLAKE2b h(16, key);
  h.update(tombstoneDomain);
  h.update(text);
  return Hashlib::hex(h.finalize());
}

bool TermMatcher::holds(std::string_view text) const {
  PyStr t = PyStr(text).casefold();
  for (const PyStr& n : needles) {
    if (t.contains(n)) return true;
  }
  return false;
}

std::string TombstoneMatcher::runDigest(char32_t c, int64_t n, std::string_view window) const {
  constexpr size_t kKept = 64;
  {
    std::lock_guard<std::mutex> lock(runHashes_->lock);
    auto it = runHashes_->digests.find({c, n});
    if (it != runHashes_->digests.end()) return it->second;
  }
  std::string digest = StoreForget::tombstoneHash(window, key);
  std::lock_guard<std::mutex> lock(runHashes_->lock);
  if (runHashes_->digests.size() >= kKept) runHashes_->digests.clear();
  runHashes_->digests.emplace(std::make_pair(c, n), digest);
  return digest;
}

// Casefolding turns one code point into at most three, and a code point takes at least one
// byte, so no window of a text is longer than three times its bytes. An ASCII text is read
// as it is: its casefold is its lower case, one byte per code point. Its byte runs are found
// in one pass, which also tells whether it is ASCII and has capitals.
bool TombstoneMatcher::holds(std::string_view text) const {
  constexpr int64_t kKeptFrom = 64;  // run windows this long keep their digest
  if (hashesByLength.empty()) return false;
  const int64_t bound = 3 * static_cast<int64_t>(text.size());
  auto firstLength = hashesByLength.upper_bound(0);
  if (firstLength == hashesByLength.end() || firstLength->first > bound) return false;
  BLAKE2b base(16, key);
  base.update(StoreForget::tombstoneDomain);
  auto test = [&](const std::set<std::string>& hashes, int64_t n, char32_t first, bool single,
                  std::string_view window) {
    if (single && n >= kKeptFrom) return hashes.count(runDigest(first, n, window)) != 0;
    BLAKE2b h = base;
    h.update(window);
    return hashes.count(Hashlib::hex(h.finalize())) != 0;
  };

  std::vector<uint32_t> boundaries;
  bool ascii = true, upper = false;
  for (size_t a = 0; a < text.size();) {
    const auto c = static_cast<unsigned char>(text[a]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    upper = upper || (c >= 'A' && c <= 'Z');
    a = byteRunEnd(text, a);
    if (a < text.size()) boundaries.push_back(static_cast<uint32_t>(a));
  }
  if (ascii) {
    std::string lowered;
    if (upper) {
      lowered.assign(text);
      for (char& c : lowered) c = platform::detail::asciiLower(c);
    }
    const std::string_view t = upper ? std::string_view(lowered) : text;
    const int64_t count = static_cast<int64_t>(t.size());
    for (auto it = firstLength; it != hashesByLength.end() && it->first <= count; ++it) {
      const int64_t n = it->first;
      if (eachNewWindow(count, n, boundaries, [&](int64_t q, bool single) {
            const std::string_view w = t.substr(static_cast<size_t>(q), static_cast<size_t>(n));
            return test(it->second, n, static_cast<unsigned char>(w[0]), single, w);
          })) {
        return true;
      }
    }
    return false;
  }

  const Folded f(text);
  const int64_t count = f.count();
  boundaries.clear();
  for (int64_t i = 1; i < count; ++i) {
    if (f.scalars[static_cast<size_t>(i)] != f.scalars[static_cast<size_t>(i - 1)])
      boundaries.push_back(static_cast<uint32_t>(i));
  }
  for (auto it = firstLength; it != hashesByLength.end() && it->first <= count; ++it) {
    const int64_t n = it->first;
    if (eachNewWindow(count, n, boundaries, [&](int64_t q, bool single) {
          return test(it->second, n, f.scalars[static_cast<size_t>(q)], single, f.window(q, n));
        })) {
      return true;
    }
  }
  return false;
}

bool ForgetScrub::holds(std::string_view text, ContentKind kind, const ForgetMatcher& matcher) {
  switch (kind) {
    case ContentKind::text:
      return matcher.holds(text);
    case ContentKind::json: {
      std::optional<PyJSON> v = parsed(text);
      return v ? jsonHolds(*v, matcher) : matcher.holds(text);
    }
    case ContentKind::wire: {
      if (matcher.holds(text)) return true;
      std::optional<PyJSON> v = parsed(text);
      return v && anyString(*v, matcher);
    }
  }
  return false;
}

std::optional<std::string> ForgetScrub::scrubbed(std::string_view text, ContentKind kind,
                                                 const ForgetMatcher& matcher) {
  if (kind != ContentKind::json) return std::nullopt;
  std::optional<PyJSON> v = parsed(text);
  if (!v) return std::nullopt;
  try {
    return scrubJSON(*v, matcher).jdump();
  } catch (const PyJSONError&) {
    return std::nullopt;
  }
}

void ForgetScrub::Functions::registerIn(platform::Database& db, bool scrub) const {
  auto* context = new FunctionContext{matcher, scrub};
  const std::string name = prefix + (scrub ? "_scrub" : "_hit");
  int rc = sqlite3_create_function_v2(db.raw(), name.c_str(), 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      context, invoke, nullptr, nullptr, destroy);
  if (rc != SQLITE_OK) db.throwError(rc);
}

void ForgetScrub::Functions::remove(platform::Database& db) const {
  db.clearSchemaCache();
  int a = sqlite3_create_function_v2(db.raw(), (prefix + "_hit").c_str(), 2,
                                     SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
  int b = sqlite3_create_function_v2(db.raw(), (prefix + "_scrub").c_str(), 2,
                                     SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
  if (a != SQLITE_OK || b != SQLITE_OK) throw CleanupFailure();
}

}  // namespace tavrel::engine
