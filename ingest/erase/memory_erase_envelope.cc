#include "ingest/erase/memory_erase_envelope.h"

#include <algorithm>

#include "ingest/erase/erase_json.h"
#include "platform/uuid.h"

namespace tavrel::ingest {

using engine::MemoryEraseDatabaseBinding;
using engine::MemoryEraseSQLSelection;
using engine::PyJSON;
using engine::PyJSONObject;

namespace {

[[noreturn]] void invalidEnvelope() { throw RunEraseError::invalidPlan(); }

// The one member of an object that must have exactly one.
const std::pair<const std::string*, const PyJSON*> onlyMember(const PyJSON& v) {
  const PyJSONObject* o = v.objectValue();
  if (o == nullptr || o->count() != 1) invalidEnvelope();
  const std::string& key = o->keys().front();
  return {&key, o->find(key)};
}

PyJSON digestJSON(const std::vector<uint8_t>& digest) {
  PyJSON::Array a;
  a.reserve(digest.size());
  for (uint8_t b : digest) a.push_back(PyJSON(static_cast<int64_t>(b)));
  return PyJSON(std::move(a));
}

std::vector<uint8_t> decodeDigest(const PyJSON::Array& a) {
  std::vector<uint8_t> out;
  out.reserve(a.size());
  for (const PyJSON& v : a) {
    if (v.type() != PyJSON::Type::integer) invalidEnvelope();
    int64_t b = *v.intValue();
    if (b < 0 || b > 255) invalidEnvelope();
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

PyJSON countsJSON(const MemoryEraseCounts& c) {
  PyJSON::Array rows;
  for (const MemoryEraseCounts::Table& t : c.rows) {
    rows.push_back(
        PyJSON(PyJSONObject{{"table", PyJSON(MemoryEraseSQLSelection::rawValue(t.table))},
                            {"count", PyJSON(t.count)}}));
  }
  return PyJSON(PyJSONObject{{"snapshots", PyJSON(c.snapshots)},
                             {"rows", PyJSON(std::move(rows))},
                             {"ranges", PyJSON(c.ranges)}});
}

MemoryEraseCounts decodeCounts(const PyJSON& v) {
  MemoryEraseCounts c;
  c.snapshots = EraseJSON::integer(v, "snapshots");
  c.ranges = EraseJSON::integer(v, "ranges");
  for (const PyJSON& r : EraseJSON::array(v, "rows")) {
    const std::string* name = EraseJSON::member(r, "table").stringValue();
    if (name == nullptr) invalidEnvelope();
    std::optional<MemoryEraseSQLSelection::Table> table = MemoryEraseSQLSelection::table(*name);
    if (!table) invalidEnvelope();
    c.rows.push_back({*table, EraseJSON::integer(r, "count")});
  }
  return c;
}

PyJSON filesJSON(const std::vector<RunErasePlan::File>& files) {
  PyJSON::Array a;
  a.reserve(files.size());
  for (const RunErasePlan::File& f : files) a.push_back(f.json());
  return PyJSON(std::move(a));
}

PyJSON databasesJSON(const std::vector<MemoryEraseDatabaseBinding>& databases) {
  PyJSON::Array a;
  a.reserve(databases.size());
  for (const MemoryEraseDatabaseBinding& b : databases) a.push_back(b.json());
  return PyJSON(std::move(a));
}

PyJSON envelopeJSON(const MemoryEraseEnvelope& e) {
  PyJSON inner;
  const char* stateKey;
  if (const MemoryEraseEnvelope::Pending* p = e.pending()) {
    stateKey = "pending";
    inner = PyJSON(PyJSONObject{{"sql", p->sql.json()},
                                {"databases", databasesJSON(p->databases)},
                                {"files", filesJSON(p->files)}});
  } else {
    const MemoryEraseReceipt& r = *e.completed();
    stateKey = "completed";
    inner = PyJSON(
        PyJSONObject{{"planDigest", digestJSON(r.planDigest)}, {"counts", countsJSON(r.counts)}});
  }
  if (e.root.device > static_cast<uint64_t>(INT64_MAX) ||
      e.root.inode > static_cast<uint64_t>(INT64_MAX)) {
    invalidEnvelope();
  }
  PyJSONObject root{{"device", PyJSON(static_cast<int64_t>(e.root.device))},
                    {"inode", PyJSON(static_cast<int64_t>(e.root.inode))}};
  PyJSONObject state{{stateKey, PyJSON(PyJSONObject{{"_0", std::move(inner)}})}};
  return PyJSON(PyJSONObject{{"version", PyJSON(e.version)},
                             {"operationID", PyJSON(e.operationID)},
                             {"accountID", PyJSON(e.accountID)},
                             {"root", PyJSON(std::move(root))},
                             {"state", PyJSON(std::move(state))}});
}

// jdump of a value built by `make`, bounded; a value JSON cannot hold is invalidPlan.
template <typename Make>
std::vector<uint8_t> canonical(Make&& make, int64_t limit) {
  std::vector<uint8_t> bytes;
  try {
    bytes = make().jdumpUTF8();
  } catch (const RunEraseError&) {
    throw;
  } catch (const std::exception&) {
    invalidEnvelope();
  }
  if (static_cast<int64_t>(bytes.size()) > limit) throw RunEraseError::limit();
  return bytes;
}

MemoryEraseEnvelope decodeEnvelope(const PyJSON& v) {
  MemoryEraseEnvelope e;
  e.version = EraseJSON::integer(v, "version");
  const std::string* id = EraseJSON::member(v, "operationID").stringValue();
  const std::string* account = EraseJSON::member(v, "accountID").stringValue();
  if (id == nullptr || account == nullptr) invalidEnvelope();
  // Either case parses; only the upper-case form re-encodes to the same bytes.
  std::optional<std::string> uuid = platform::normalizedUUID(*id, platform::UUIDCase::upper);
  if (!uuid) invalidEnvelope();
  e.operationID = *uuid;
  e.accountID = *account;
  const PyJSON& root = EraseJSON::member(v, "root");
  int64_t device = EraseJSON::integer(root, "device");
  int64_t inode = EraseJSON::integer(root, "inode");
  if (device < 0 || inode < 0) invalidEnvelope();
  e.root = {static_cast<uint64_t>(device), static_cast<uint64_t>(inode)};
  auto [key, value] = onlyMember(EraseJSON::member(v, "state"));
  const PyJSON& inner = EraseJSON::member(*value, "_0");
  if (*key == "pending") {
    MemoryEraseEnvelope::Pending p;
    try {
      p.sql = MemoryEraseSQLSelection::decode(EraseJSON::member(inner, "sql"));
      for (const PyJSON& b : EraseJSON::array(inner, "databases")) {
        p.databases.push_back(MemoryEraseDatabaseBinding::decode(b));
      }
    } catch (const RunEraseError&) {
      throw;
    } catch (const std::exception&) {
      invalidEnvelope();
    }
    for (const PyJSON& f : EraseJSON::array(inner, "files"))
      p.files.push_back(RunErasePlan::File::decode(f));
    e.state = std::move(p);
  } else if (*key == "completed") {
    MemoryEraseReceipt r;
    r.planDigest = decodeDigest(EraseJSON::array(inner, "planDigest"));
    r.counts = decodeCounts(EraseJSON::member(inner, "counts"));
    e.state = std::move(r);
  } else {
    invalidEnvelope();
  }
  return e;
}

}  // namespace

void MemoryEraseCounts::validate() const {
  if (snapshots < 0 || snapshots > MemoryEraseSQLSelection::maximumRows) invalidEnvelope();
  if (ranges < 0 || ranges > RunErasePlan::maxRanges) invalidEnvelope();
  if (rows.size() > MemoryEraseSQLSelection::allTables().size()) invalidEnvelope();
  int64_t total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].count < 1 || rows[i].count > MemoryEraseSQLSelection::maximumRows - total) {
      invalidEnvelope();
    }
    total += rows[i].count;
    if (i > 0 && !(MemoryEraseSQLSelection::rawValue(rows[i - 1].table) <
                   MemoryEraseSQLSelection::rawValue(rows[i].table))) {
      invalidEnvelope();
    }
  }
}

MemoryEraseCounts countsOf(const MemoryEraseEnvelope::Pending& pending) {
  MemoryEraseCounts c;
  std::vector<MemoryEraseSQLSelection::Table> tables = MemoryEraseSQLSelection::allTables();
  std::stable_sort(tables.begin(), tables.end(), [](auto a, auto b) {
    return MemoryEraseSQLSelection::rawValue(a) < MemoryEraseSQLSelection::rawValue(b);
  });
  for (MemoryEraseSQLSelection::Table t : tables) {
    int64_t n = pending.sql.count(t);
    if (n > 0) c.rows.push_back({t, n});
  }
  c.snapshots = pending.sql.snapshots;
  for (const RunErasePlan::File& f : pending.files)
    c.ranges += static_cast<int64_t>(f.ranges.size());
  return c;
}

namespace MemoryEraseEncoding {

std::vector<uint8_t> encode(const MemoryEraseEnvelope& envelope, int64_t limit) {
  return canonical([&] { return envelopeJSON(envelope); }, limit);
}

std::vector<uint8_t> encode(const std::vector<MemoryEraseDatabaseBinding>& databases,
                            int64_t limit) {
  return canonical([&] { return databasesJSON(databases); }, limit);
}

std::vector<uint8_t> encode(const std::vector<RunErasePlan::File>& files, int64_t limit) {
  return canonical([&] { return filesJSON(files); }, limit);
}

MemoryEraseEnvelope decode(std::span<const uint8_t> bytes) {
  if (static_cast<int64_t>(bytes.size()) > envelopeLimit) throw RunEraseError::limit();
  MemoryEraseEnvelope envelope;
  try {
    envelope = decodeEnvelope(PyJSON::parseUTF8(bytes));
  } catch (const RunEraseError&) {
    throw RunEraseError::invalidPlan();
  } catch (const std::exception&) {
    invalidEnvelope();
  }
  std::vector<uint8_t> again;
  try {
    again = encode(envelope, envelopeLimit);
  } catch (const RunEraseError&) {
    invalidEnvelope();
  }
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) invalidEnvelope();
  return envelope;
}

}  // namespace MemoryEraseEncoding

}  // namespace tavrel::ingest
