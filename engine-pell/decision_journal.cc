// The in-memory journal and its index.
//
// The index keeps the records in ascending id order and, per exact key, the positions of
// the records that carry it, so every lookup is a hash probe plus a short walk over
// positions. Ids only grow, which is what makes `record(id:)` a binary search and what
// `load` enforces.
#include "engine-pell/decision_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "engine-core/py_json.h"
#include "engine-core/py_number.h"
#include "platform/uuid.h"

namespace tavrel::engine {

// ---- Provenance ----

namespace {

bool isLowerHex(const std::string& s, size_t length) {
  if (s.size() != length) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A UUID text in either case, to the upper-case canonical form.
std::optional<std::string> canonicalUUID(const std::string& text) {
  if (text.size() != 36) return std::nullopt;
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (out[i] != '-') return std::nullopt;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(out[i]))) return std::nullopt;
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  }
  return out;
}

constexpr std::string_view kEnvironmentWords[] = {
    "production", "lab_live", "lab_fixture", "design", "development", "test", "unknown"};

}  // namespace

DecisionProvenance DecisionProvenance::make(const std::string& session, int32_t pid,
                                            Environment environment,
                                            const std::optional<std::string>& accountScope,
                                            const std::optional<std::string>& sourceRevision,
                                            const std::optional<std::string>& buildID) {
  auto canonicalSession = canonicalUUID(session);
  if (!canonicalSession) throw std::invalid_argument("provenance session is not a UUID");
  DecisionProvenance p;
  p.session = *canonicalSession;
  p.pid = pid;
  p.environment = environment;
  if (accountScope && isLowerHex(*accountScope, 16)) p.accountScope = accountScope;
  if (sourceRevision && isLowerHex(*sourceRevision, 40)) p.sourceRevision = sourceRevision;
  if (buildID) p.buildID = canonicalUUID(*buildID);
  return p;
}

const std::string& DecisionProvenance::processSession() {
  static const std::string session = platform::makeUUID();
  return session;
}

DecisionProvenance DecisionProvenance::unknownProcess() {
  DecisionProvenance p;
  p.session = processSession();
  p.pid = static_cast<int32_t>(::getpid());
  p.environment = Environment::unknown;
  return p;
}

std::string_view DecisionProvenance::rawValue(Environment environment) {
  return kEnvironmentWords[static_cast<size_t>(environment)];
}

std::optional<DecisionProvenance::Environment> DecisionProvenance::environmentNamed(
    std::string_view rawValue) {
  for (size_t i = 0; i < std::size(kEnvironmentWords); ++i) {
    if (kEnvironmentWords[i] == rawValue) return static_cast<Environment>(i);
  }
  return std::nullopt;
}

std::string DecisionProvenance::json() const {
  PyJSONObject o;
  o.set("session", PyJSON(session));
  o.set("pid", PyJSON(static_cast<int64_t>(pid)));
  o.set("environment", PyJSON(std::string(rawValue(environment))));
  if (accountScope) o.set("accountScope", PyJSON(*accountScope));
  if (sourceRevision) o.set("sourceRevision", PyJSON(*sourceRevision));
  if (buildID) o.set("buildID", PyJSON(*buildID));
  return PyJSON(std::move(o)).jdump();
}

DecisionProvenance DecisionProvenance::fromJSON(std::string_view text) {
  const PyJSON value = PyJSON::parse(text);
  const PyJSONObject* o = value.objectValue();
  if (!o) throw PellJournalError::badProvenance("not an object");
  auto requiredString = [&](const char* key) -> std::string {
    const PyJSON* v = o->find(key);
    if (!v) throw PellJournalError::badProvenance(std::string("missing ") + key);
    if (!v->stringValue()) throw PellJournalError::badProvenance(std::string(key) + " is not text");
    return *v->stringValue();
  };
  auto optionalString = [&](const char* key) -> std::optional<std::string> {
    const PyJSON* v = o->find(key);
    if (!v || v->isNull()) return std::nullopt;
    if (!v->stringValue()) throw PellJournalError::badProvenance(std::string(key) + " is not text");
    return *v->stringValue();
  };
  DecisionProvenance p;
  auto session = canonicalUUID(requiredString("session"));
  if (!session) throw PellJournalError::badProvenance("session is not a UUID");
  p.session = *session;
  const PyJSON* pid = o->find("pid");
  if (!pid) throw PellJournalError::badProvenance("missing pid");
  auto pidValue = pid->type() == PyJSON::Type::integer ? pid->intValue() : std::nullopt;
  if (!pidValue || *pidValue < std::numeric_limits<int32_t>::min() ||
      *pidValue > std::numeric_limits<int32_t>::max()) {
    throw PellJournalError::badProvenance("pid is not a 32-bit integer");
  }
  p.pid = static_cast<int32_t>(*pidValue);
  auto environment = environmentNamed(requiredString("environment"));
  if (!environment) throw PellJournalError::badProvenance("unknown environment");
  p.environment = *environment;
  p.accountScope = optionalString("accountScope");
  p.sourceRevision = optionalString("sourceRevision");
  if (auto build = optionalString("buildID")) {
    p.buildID = canonicalUUID(*build);
    if (!p.buildID) throw PellJournalError::badProvenance("buildID is not a UUID");
  }
  return p;
}

// ---- Keys ----

PellExactKey PellExactKey::of(std::initializer_list<std::string_view> parts) {
  PellExactKey key;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) key.bytes.push_back('\0');
    first = false;
    key.bytes.append(part);
  }
  return key;
}

size_t PellExactKeyHash::operator()(const PellExactKey& key) const noexcept {
  return PyExactKeyHash()(key.bytes);
}

// ---- Index ----

void PellJournalIndex::add(PellDecisionRecord record) {
  const auto position = static_cast<int64_t>(rows_.size());
  if (record.inputHash) byHash_[PellExactKey::of({*record.inputHash})].push_back(position);
  if (record.purpose && record.subject) {
    byPurposeSubject_[PellExactKey::of({*record.purpose, *record.subject})].push_back(position);
    if (record.promptVersion) {
      bySubject_[PellExactKey::of({*record.purpose, *record.subject, *record.promptVersion})]
          .push_back(position);
    }
  }
  rows_.push_back(std::move(record));
}

void PellJournalIndex::load(const std::vector<PellDecisionRecord>& records) {
  for (const PellDecisionRecord& r : records) {
    const bool inOrder = rows_.empty() ? r.id >= 1 : r.id > rows_.back().id;
    if (!inOrder) throw PellJournalError::idOutOfOrder(r.id);
    add(r);
  }
}

int64_t PellJournalIndex::append(PellDecisionRecord record) {
  int64_t id = 1;
  if (!rows_.empty()) {
    const int64_t last = rows_.back().id;
    if (last == std::numeric_limits<int64_t>::max()) throw PellJournalError::idsExhausted(last);
    id = last + 1;
  }
  record.id = id;
  add(std::move(record));
  return id;
}

namespace {
const std::vector<int64_t>* positionsOf(const PellJournalIndex::Positions& map,
                                        const PellExactKey& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

const PellDecisionRecord* PellJournalIndex::firstAnswered(std::string_view inputHash) const {
  const auto* positions = positionsOf(byHash_, PellExactKey::of({inputHash}));
  if (!positions) return nullptr;
  for (int64_t p : *positions) {
    if (!rows_[p].error) return &rows_[p];
  }
  return nullptr;
}

std::vector<PellDecisionRecord> PellJournalIndex::answered(std::string_view inputHash) const {
  std::vector<PellDecisionRecord> out;
  const auto* positions = positionsOf(byHash_, PellExactKey::of({inputHash}));
  if (!positions) return out;
  for (int64_t p : *positions) {
    if (!rows_[p].error) out.push_back(rows_[p]);
  }
  return out;
}

const PellDecisionRecord* PellJournalIndex::latestAnswered(std::string_view purpose,
                                                           std::string_view subject,
                                                           std::string_view promptVersion) const {
  const auto* positions =
      positionsOf(bySubject_, PellExactKey::of({purpose, subject, promptVersion}));
  if (!positions) return nullptr;
  for (auto it = positions->rbegin(); it != positions->rend(); ++it) {
    if (!rows_[*it].error) return &rows_[*it];
  }
  return nullptr;
}

const PellDecisionRecord* PellJournalIndex::nearest(
    std::string_view purpose, const std::optional<std::string>& subject) const {
  if (!subject) return nullptr;
  const auto* positions = positionsOf(byPurposeSubject_, PellExactKey::of({purpose, *subject}));
  if (!positions || positions->empty()) return nullptr;
  for (auto it = positions->rbegin(); it != positions->rend(); ++it) {
    if (!rows_[*it].error) return &rows_[*it];
  }
  return &rows_[positions->back()];
}

const PellDecisionRecord* PellJournalIndex::record(int64_t id) const {
  size_t lo = 0, hi = rows_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (rows_[mid].id == id) return &rows_[mid];
    if (rows_[mid].id < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

double PellJournalIndex::spent(double from, double until) const {
  std::vector<double> costs;
  for (const PellDecisionRecord& r : rows_) {
    if (r.t && r.costUSD && from <= *r.t && *r.t < until) costs.push_back(*r.costUSD);
  }
  return PyNumber::sum(costs);
}

// ---- In-memory journal ----

std::optional<PellDecisionRecord> InMemoryDecisionJournal::firstAnswered(
    const std::string& inputHash) {
  const PellDecisionRecord* r = index_.firstAnswered(inputHash);
  return r ? std::optional(*r) : std::nullopt;
}

std::vector<PellDecisionRecord> InMemoryDecisionJournal::answered(const std::string& inputHash) {
  return index_.answered(inputHash);
}

std::optional<PellDecisionRecord> InMemoryDecisionJournal::latestAnswered(
    const std::string& purpose, const std::string& subject, const std::string& promptVersion) {
  const PellDecisionRecord* r = index_.latestAnswered(purpose, subject, promptVersion);
  return r ? std::optional(*r) : std::nullopt;
}

double InMemoryDecisionJournal::spent(double from, double until) {
  if (receipts_.empty()) return index_.spent(from, until);
  std::vector<double> costs;
  auto inWindow = [&](double t) { return from <= t && t < until; };
  size_t next = 0;
  const auto& rows = index_.rows();
  for (size_t i = 0; i <= rows.size(); ++i) {
    for (; next < receipts_.size() && receipts_[next].rowsBefore == i; ++next) {
      if (inWindow(receipts_[next].t)) costs.push_back(receipts_[next].costUSD);
    }
    if (i < rows.size() && rows[i].t && rows[i].costUSD && inWindow(*rows[i].t)) {
      costs.push_back(*rows[i].costUSD);
    }
  }
  return PyNumber::sum(costs);
}

int64_t InMemoryDecisionJournal::append(const PellDecisionRecord& record) {
  return index_.append(record);
}

std::optional<PellDecisionRecord> InMemoryDecisionJournal::record(int64_t id) {
  const PellDecisionRecord* r = index_.record(id);
  return r ? std::optional(*r) : std::nullopt;
}

void InMemoryDecisionJournal::appendSpend(double t, double costUSD) {
  receipts_.push_back({index_.rows().size(), t, costUSD});
}

}  // namespace tavrel::engine
