#include "engine-pell/golden_rows.h"

#include "engine-core/py_record.h"
#include "engine-core/py_str.h"

namespace tavrel::engine {

namespace {

using pyrecord::Field;
using pyrecord::lenientField;
using pyrecord::Record;

// A row's schema and ids. Like every field of a row, each reads only as its own kind (an
// int is not a float or a bool, a text a string); anything else is taken as absent.
struct GoldenRowHead {
  std::optional<std::string> schema;
  std::optional<int64_t> id;
  std::optional<int64_t> ord;
};

constexpr Field<GoldenRowHead> kGoldenHeadFields[] = {
    lenientField<&GoldenRowHead::schema>("schema"), lenientField<&GoldenRowHead::id>("id"),
    lenientField<&GoldenRowHead::ord>("ord")};
constexpr Record<GoldenRowHead> kGoldenHead{kGoldenHeadFields};

// A JSON column: the raw text under key + "_raw" (absent unless a string), or else the
// canonical text of the value under the key (absent when missing or null).
template <auto M>
bool readJSONColumn(const PyJSONObject& row, const PyJSONPath&,
                    const Field<PellDecisionRecord>& field, PellDecisionRecord& record, unsigned) {
  std::optional<std::string>& out = record.*M;
  out.reset();
  if (const PyJSON* raw = row.find(std::string(field.key) + "_raw")) {
    std::string text;
    if (pyrecord::readScalar(*raw, text)) out = std::move(text);
    return true;
  }
  const PyJSON* v = row.find(field.key);
  if (v && !v->isNull()) out = v->jdump();
  return true;
}

template <auto M>
constexpr Field<PellDecisionRecord> jsonColumn(std::string_view key) {
  return {
      key, 0, &readJSONColumn<M>, &pyrecord::writeMember<M>, nullptr, &pyrecord::collectMember<M>};
}

using GoldenRecord = PellDecisionRecord;
constexpr Field<GoldenRecord> kGoldenRowFields[] = {
    lenientField<&GoldenRecord::t>("t"),
    lenientField<&GoldenRecord::model>("model"),
    lenientField<&GoldenRecord::purpose>("purpose"),
    lenientField<&GoldenRecord::inputHash>("input_hash"),
    jsonColumn<&GoldenRecord::inputRefs>("input_refs"),
    lenientField<&GoldenRecord::subject>("subject"),
    jsonColumn<&GoldenRecord::state>("state"),
    lenientField<&GoldenRecord::stateChars>("state_chars"),
    jsonColumn<&GoldenRecord::questions>("questions"),
    jsonColumn<&GoldenRecord::questionIDs>("question_ids"),
    jsonColumn<&GoldenRecord::answers>("answers"),
    lenientField<&GoldenRecord::inputTokens>("input_tokens"),
    lenientField<&GoldenRecord::outputTokens>("output_tokens"),
    lenientField<&GoldenRecord::costUSD>("cost_usd"),
    lenientField<&GoldenRecord::latencyMS>("latency_ms"),
    lenientField<&GoldenRecord::promptVersion>("prompt_version"),
    lenientField<&GoldenRecord::error>("error"),
    lenientField<&GoldenRecord::sent>("sent")};
constexpr Record<GoldenRecord> kGoldenRow{kGoldenRowFields};

template <typename T>
PyJSON orNull(const std::optional<T>& v) {
  return v ? PyJSON(*v) : PyJSON();
}

}  // namespace

PellDecisionRecord PellJournalFormat::record(const PyJSON& goldenRow) {
  const PyJSONObject* row = goldenRow.objectValue();
  if (!row) throw PellJournalError::badGoldenRow("not an object");
  GoldenRowHead head;
  kGoldenHead.readFields(*row, PyJSONPath(), head, 0);
  if (head.schema && *head.schema != schema) {
    throw PellJournalError::badGoldenRow("schema " + *head.schema);
  }
  if (!head.id && !head.ord) throw PellJournalError::badGoldenRow("no id");
  PellDecisionRecord r;
  r.id = head.id ? *head.id : *head.ord;
  if (head.ord && *head.ord != r.id) {
    throw PellJournalError::badGoldenRow("ord " + std::to_string(*head.ord) + " is not id " +
                                         std::to_string(r.id));
  }
  // The fields never refuse a row; a JSON column built in memory with a NaN throws
  // PyJSONError nonFiniteFloat.
  kGoldenRow.readFields(*row, PyJSONPath(), r, 0);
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
