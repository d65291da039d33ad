#include "store/memory/memory_select_decisions.h"

#include <cmath>

#include "platform/json.h"
#include "store/records/fact_key.h"
#include "store/records/fact_records.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

constexpr const char* kDecisions =
    "SELECT l.id AS label_id, l.question AS question, l.kind AS kind,\n"
    "  l.answer_json AS answer_json, l.confidence AS confidence,\n"
    "  l.served_by AS served_by, l.model AS model,\n"
    "  b.state_json AS state_json, b.meta_json AS meta_json\n"
    "FROM decision_labels l\n"
    "JOIN decision_batches b ON b.id = l.batch_id\n"
    "WHERE l.role = ? AND l.state = 'fresh' AND l.label_source = 'model'\n"
    "  AND l.policy_version = ? AND b.session_id = ?\n"
    "ORDER BY l.id ASC";

// The line number of "line_<n>": base-10 digits only (leading zeros allowed).
std::optional<int64_t> lineNumber(const std::optional<std::string>& question) {
  constexpr std::string_view prefix = "line_";
  if (!question || !question->starts_with(prefix)) return std::nullopt;
  std::string_view rest = std::string_view(*question).substr(prefix.size());
  if (rest.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n))
      return std::nullopt;
  }
  return n;
}

std::optional<json::Value> object(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<json::Value> v = json::tryParse(*text);
  if (!v || !v->isObject()) return std::nullopt;
  return v;
}

// A JSON number as an integer, fractions truncated; none for non-numbers and numbers that do
// not fit.
std::optional<int64_t> integer(const json::Value* v) {
  if (!v || !v->isNumber()) return std::nullopt;
  if (v->type() == json::Type::integer) return v->asInteger();
  double d = std::trunc(v->asDouble());
  if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(d);
}

struct CachedSnapshot {
  std::string text;
  std::string textHash;
};

}  // namespace

std::map<std::string, DecidedLine> memorySelectDecisions(TavrelStore& store, int64_t sessionID,
                                                         const std::string& policyVersion) {
  return store.dbQueue().read([&](Database& db) {
    std::map<std::string, DecidedLine> decided;
    // Snapshots found, for this call only; a missing one is looked up again.
    std::map<int64_t, CachedSnapshot> snapshots;
    auto snapshot = [&](int64_t id) -> const CachedSnapshot* {
      if (auto it = snapshots.find(id); it != snapshots.end()) return &it->second;
      std::optional<Row> row =
          db.fetchOne("SELECT text, text_hash FROM snapshots WHERE id = ?", {id});
      if (!row) return nullptr;
      return &snapshots
                  .emplace(id, CachedSnapshot{row->getOptionalString("text").value_or(""),
                                              row->getOptionalString("text_hash").value_or("")})
                  .first->second;
    };

    for (const Row& row :
         db.fetchAll(kDecisions, {std::string("memory_select"), policyVersion, sessionID})) {
      std::optional<int64_t> n = lineNumber(row.getOptionalString("question"));
      if (!n) continue;
      const std::string member = std::to_string(*n);

      // The text from the snapshot span, while the snapshot holds the text that was cut.
      std::optional<std::string> text;
      if (std::optional<json::Value> meta = object(row.getOptionalString("meta_json"))) {
        const json::Value* span = meta->find(member);
        if (span && span->isObject()) {
          std::optional<int64_t> id = integer(span->find("snapshot_id"));
          std::optional<int64_t> offset = integer(span->find("offset"));
          std::optional<int64_t> length = integer(span->find("length"));
          const json::Value* hash = span->find("text_hash");
          if (id && offset && length) {
            const CachedSnapshot* s = snapshot(*id);
            if (s && hash && hash->isString() && hash->asString() == s->textHash)
              text = slice(s->text, *offset, *length);
          }
        }
      }
      // Else the line as it was sent to the model.
      if (!text) {
        std::optional<json::Value> state = object(row.getOptionalString("state_json"));
        const json::Value* lines = state ? state->find("lines") : nullptr;
        if (lines && lines->isArray()) {
          for (const json::Value& line : lines->asArray()) {
            if (!line.isObject()) continue;
            const json::Value* number = line.find("n");
            if (!number || !number->isNumber()) continue;
            if (number->type() == json::Type::integer
                    ? number->asInteger() != *n
                    : number->asDouble() != static_cast<double>(*n))
              continue;
            const json::Value* t = line.find("t");
            if (t && t->isString()) text = t->asString();
            break;
          }
        }
      }
      if (!text) continue;

      std::string key = FactKey::make(*text);
      if (key.empty() || decided.contains(key)) continue;
      DecidedLine line;
      line.key = key;
      std::optional<json::Value> answer = object(row.getOptionalString("answer_json"));
      const json::Value* choice = answer ? answer->find("choice") : nullptr;
      line.kind = choice && choice->isString() ? choice->asString()
                                               : row.getOptionalString("kind").value_or("");
      line.confidence = row.getOptionalDouble("confidence");
      line.servedBy = row.getOptionalString("served_by").value_or("");
      line.model = row.getOptionalString("model").value_or("");
      line.labelID = row.getInt64("label_id");
      decided.emplace(std::move(key), std::move(line));
    }
    return decided;
  });
}

}  // namespace tavrel::store
