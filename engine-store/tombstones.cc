// Term and tombstone matching, the scrub of a cell, and the SQL functions over them.
#include "engine-store/tombstones.h"

#include <sqlite3.h>

#include "engine-core/digest.h"
#include "engine-core/unicode.h"
#include "platform/text.h"

namespace tavrel::engine {

namespace {

// The code points of the casefolded text and the UTF-8 byte offset of each (plus the end).
struct Folded {
  std::string utf8;
  std::vector<size_t> offsets;
  explicit Folded(std::string_view text) {
    Scalars s = PyStr(text).casefold().scalars();
    offsets.reserve(s.size() + 1);
    for (CodePoint c : s) {
      offsets.push_back(utf8.size());
      PyUTF8::append(c, utf8);
    }
    offsets.push_back(utf8.size());
  }
  int64_t count() const { return static_cast<int64_t>(offsets.size()) - 1; }
  std::string_view window(int64_t start, int64_t n) const {
    size_t a = offsets[static_cast<size_t>(start)], b = offsets[static_cast<size_t>(start + n)];
    return std::string_view(utf8).substr(a, b - a);
  }
};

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

bool TombstoneMatcher::holds(std::string_view text) const {
  if (hashesByLength.empty()) return false;
  Folded t(text);
  BLAKE2b base(16, key);
  base.update(StoreForget::tombstoneDomain);
  for (const auto& [n, hashes] : hashesByLength) {
    if (n <= 0 || n > t.count()) continue;
    std::string_view previous;
    for (int64_t start = 0; start + n <= t.count(); ++start) {
      std::string_view w = t.window(start, n);
      // A window inside a run of one repeated code point equals the one before it.
      if (start > 0 && w == previous) continue;
      previous = w;
      BLAKE2b h = base;
      h.update(w);
      if (hashes.count(Hashlib::hex(h.finalize()))) return true;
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
