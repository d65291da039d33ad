#include "engine-pell/golden_rows.h"

#include "engine-core/py_str.h"

namespace tavrel::engine {

namespace {

const PyJSON* member(const PyJSONObject& row, std::string_view key) { return row.find(key); }

std::optional<int64_t> integer(const PyJSONObject& row, std::string_view key) {
  const PyJSON* v = member(row, key);
  if (!v || v->type() != PyJSON::Type::integer) return std::nullopt;
  return v->intValue();
}

std::optional<double> number(const PyJSONObject& row, std::string_view key) {
  const PyJSON* v = member(row, key);
  if (!v) return std::nullopt;
  if (v->type() == PyJSON::Type::integer) return static_cast<double>(*v->intValue());
  if (v->type() == PyJSON::Type::floating) return v->doubleValue();
  return std::nullopt;
}

std::optional<std::string> text(const PyJSONObject& row, std::string_view key) {
  const PyJSON* v = member(row, key);
  if (!v || !v->stringValue()) return std::nullopt;
  return *v->stringValue();
}

// A JSON column: the raw text under key + "_raw", or the canonical text of the value.
std::optional<std::string> jsonColumn(const PyJSONObject& row, std::string_view key) {
  const std::string rawKey = std::string(key) + "_raw";
  if (const PyJSON* raw = member(row, rawKey)) {
    if (raw->stringValue()) return *raw->stringValue();
    return std::nullopt;
  }
  const PyJSON* v = member(row, key);
  if (!v || v->isNull()) return std::nullopt;
  return v->jdump();
}

template <typename T>
PyJSON orNull(const std::optional<T>& v) {
  return v ? PyJSON(*v) : PyJSON();
}

}  // namespace

PellDecisionRecord PellJournalFormat::record(const PyJSON& goldenRow) {
  const PyJSONObject* row = goldenRow.objectValue();
  if (!row) throw PellJournalError::badGoldenRow("not an object");
  if (auto found = text(*row, "schema"); found && *found != schema) {
    throw PellJournalError::badGoldenRow("schema " + *found);
  }
  const auto id = integer(*row, "id");
  const auto ord = integer(*row, "ord");
  if (!id && !ord) throw PellJournalError::badGoldenRow("no id");
  PellDecisionRecord r;
  r.id = id ? *id : *ord;
  if (ord && *ord != r.id) {
    throw PellJournalError::badGoldenRow("ord " + std::to_string(*ord) + " is not id " +
                                         std::to_string(r.id));
  }
  r.t = number(*row, "t");
  r.model = text(*row, "model");
  r.purpose = text(*row, "purpose");
  r.inputHash = text(*row, "input_hash");
  r.inputRefs = jsonColumn(*row, "input_refs");
  r.subject = text(*row, "subject");
  r.state = jsonColumn(*row, "state");
  r.stateChars = integer(*row, "state_chars");
  r.questions = jsonColumn(*row, "questions");
  r.questionIDs = jsonColumn(*row, "question_ids");
  r.answers = jsonColumn(*row, "answers");
  r.inputTokens = integer(*row, "input_tokens");
  r.outputTokens = integer(*row, "output_tokens");
  r.costUSD = number(*row, "cost_usd");
  r.latencyMS = number(*row, "latency_ms");
  r.promptVersion = text(*row, "prompt_version");
  r.error = text(*row, "error");
  r.sent = text(*row, "sent");
  return r;
}

std::vector<PellDecisionRecord> PellJournalFormat::goldenRows(std::string_view text) {
  std::vector<PellDecisionRecord> records;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Python's str.strip() white space; ASCII lines are checked without decoding.
    bool blank = true;
    for (unsigned char c : line) {
      if (!((c >= 9 && c <= 13) || (c >= 28 && c <= 32))) {
        blank = false;
        break;
      }
    }
    if (!blank && PyStr(line).strip().isEmpty()) blank = true;
    if (blank) continue;
    records.push_back(record(PyJSON::parse(line)));
  }
  return records;
}

PyJSONObject PellJournalFormat::columns(const PellDecisionRecord& r) {
  PyJSONObject o;
  o.set("id", PyJSON(r.id));
  o.set("t", orNull(r.t));
  o.set("model", orNull(r.oracleModel()));
  o.set("purpose", orNull(r.purpose));
  o.set("input_hash", orNull(r.inputHash));
  o.set("input_refs", orNull(r.inputRefs));
  o.set("subject", orNull(r.subject));
  o.set("state", orNull(r.state));
  o.set("state_chars", orNull(r.stateChars));
  o.set("questions", orNull(r.questions));
  o.set("question_ids", orNull(r.questionIDs));
  o.set("answers", orNull(r.answers));
  o.set("input_tokens", orNull(r.inputTokens));
  o.set("output_tokens", orNull(r.outputTokens));
  o.set("cost_usd", orNull(r.costUSD));
  o.set("latency_ms", orNull(r.latencyMS));
  o.set("prompt_version", orNull(r.promptVersion));
  o.set("error", orNull(r.error));
  o.set("sent", orNull(r.sent));
  return o;
}

}  // namespace tavrel::engine
