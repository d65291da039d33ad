#include "ingest/erase/run_erase_plan.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "ingest/erase/erase_json.h"
#include "platform/uuid.h"

namespace tavrel::ingest {

using engine::PyJSON;
using engine::PyJSONObject;

namespace {

[[noreturn]] void invalidRunPlan() { throw RunEraseError::invalidPlan(); }

PyJSON identityJSON(const RunErasePlan::Identity& id) {
  // Identities above 2^63 have no integer form in the engine's JSON values.
  if (id.device > static_cast<uint64_t>(INT64_MAX) || id.inode > static_cast<uint64_t>(INT64_MAX)) {
    invalidRunPlan();
  }
  PyJSONObject o;
  o.set("device", PyJSON(static_cast<int64_t>(id.device)));
  o.set("inode", PyJSON(static_cast<int64_t>(id.inode)));
  return PyJSON(std::move(o));
}

RunErasePlan::Identity decodeIdentity(const PyJSON& json) {
  int64_t device = EraseJSON::integer(json, "device");
  int64_t inode = EraseJSON::integer(json, "inode");
  if (device < 0 || inode < 0) invalidRunPlan();
  return {static_cast<uint64_t>(device), static_cast<uint64_t>(inode)};
}

// An object whose key set is exactly `keys`.
bool hasExactKeys(const PyJSON& v, std::initializer_list<std::string_view> keys) {
  const PyJSONObject* o = v.objectValue();
  if (o == nullptr || o->count() != static_cast<int64_t>(keys.size())) return false;
  for (std::string_view k : keys) {
    if (o->find(k) == nullptr) return false;
  }
  return true;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isBlankLine(std::span<const uint8_t> line) {
  return std::all_of(line.begin(), line.end(),
                     [](uint8_t b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); });
}

std::optional<std::string> stringAt(const PyJSON& object, std::string_view key) {
  std::optional<PyJSON> v = object[key];
  if (!v || v->stringValue() == nullptr) return std::nullopt;
  return *v->stringValue();
}

bool chosen(const PyJSON& object, int64_t line, RunErasePlan::Kind kind, const RunFileErasure& s) {
  switch (kind) {
    case RunErasePlan::Kind::snapshots: {
      std::optional<std::string> id = stringAt(object, "id");
      if (!id) id = stringAt(object, "end");
      return id && s.snapshots.count(*id);
    }
    case RunErasePlan::Kind::blocks: {
      std::optional<std::string> id = stringAt(object, "block_id");
      return id && s.blocks.count(*id);
    }
    case RunErasePlan::Kind::clicks:
      return s.clicks.count(line) > 0;
    case RunErasePlan::Kind::signals:
      return s.signals.count(line) > 0;
    case RunErasePlan::Kind::capture: {
      if (s.journal.count(line)) return true;
      std::optional<std::string> ev = stringAt(object, "ev");
      std::optional<std::string> id = stringAt(object, "id");
      return ev && *ev == "snap" && id && s.snapshots.count(*id);
    }
  }
  return false;
}

}  // namespace

const char* RunErasePlan::rawValue(Kind kind) {
  switch (kind) {
    case Kind::snapshots:
      return "snapshots.jsonl";
    case Kind::blocks:
      return "blocks.jsonl";
    case Kind::clicks:
      return "clicks.jsonl";
    case Kind::signals:
      return "signals.jsonl";
    case Kind::capture:
      return "capture.jsonl";
  }
  return "";
}

std::optional<RunErasePlan::Kind> RunErasePlan::kind(std::string_view raw) {
  for (Kind k : allKinds) {
    if (raw == rawValue(k)) return k;
  }
  return std::nullopt;
}

PyJSON RunErasePlan::File::json() const {
  PyJSON::Array rangeArray;
  rangeArray.reserve(ranges.size());
  for (const Bytes& r : ranges) {
    PyJSONObject o;
    o.set("start", PyJSON(r.start));
    o.set("end", PyJSON(r.end));
    rangeArray.push_back(PyJSON(std::move(o)));
  }
  PyJSONObject o;
  o.set("runID", PyJSON(runID));
  o.set("kind", PyJSON(rawValue(kind)));
  o.set("identity", identityJSON(identity));
  o.set("length", PyJSON(length));
  o.set("ranges", PyJSON(std::move(rangeArray)));
  return PyJSON(std::move(o));
}

RunErasePlan::File RunErasePlan::File::decode(const PyJSON& json) {
  File f;
  f.runID = EraseJSON::string(json, "runID");
  std::optional<Kind> k = RunErasePlan::kind(EraseJSON::string(json, "kind"));
  if (!k) invalidRunPlan();
  f.kind = *k;
  f.identity = decodeIdentity(EraseJSON::member(json, "identity"));
  f.length = EraseJSON::integer(json, "length");
  for (const PyJSON& r : EraseJSON::array(json, "ranges")) {
    f.ranges.push_back({EraseJSON::integer(r, "start"), EraseJSON::integer(r, "end")});
  }
  return f;
}

PyJSON RunErasePlan::json() const {
  PyJSON::Array fileArray;
  fileArray.reserve(files.size());
  for (const File& f : files) fileArray.push_back(f.json());
  PyJSONObject o;
  o.set("operationID", PyJSON(operationID));
  o.set("version", PyJSON(version));
  o.set("accountID", PyJSON(accountID));
  o.set("root", identityJSON(root));
  o.set("files", PyJSON(std::move(fileArray)));
  return PyJSON(std::move(o));
}

RunErasePlan RunErasePlan::decode(const PyJSON& json) {
  RunErasePlan plan;
  std::string id = EraseJSON::string(json, "operationID");
  if (!platform::isCanonicalUUID(id)) invalidRunPlan();
  plan.operationID = id;
  plan.version = EraseJSON::integer(json, "version");
  plan.accountID = EraseJSON::string(json, "accountID");
  plan.root = decodeIdentity(EraseJSON::member(json, "root"));
  for (const PyJSON& f : EraseJSON::array(json, "files")) plan.files.push_back(File::decode(f));
  return plan;
}

bool RunErasePlan::isRunID(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t dash = text.find('-', start);
    pieces.push_back(
        text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() < 2 || pieces.size() > 3) return false;
  for (std::string_view p : pieces) {
    if (!allDigits(p)) return false;
  }
  if (pieces[0].size() != 8 || pieces[1].size() != 6) return false;
  if (pieces.size() == 3) {
    std::string_view n = pieces[2];
    if (n.size() > 4 || n[0] == '0') return false;
    int value = std::stoi(std::string(n));
    if (value < 2 || value > 1000) return false;
  }
  return true;
}

void RunErasePlan::validateFiles(const std::vector<File>& files, bool allowEmpty) {
  if (static_cast<int64_t>(files.size()) > maxFiles) invalidRunPlan();
  if (files.empty() && !allowEmpty) invalidRunPlan();
  std::set<std::string> seen;
  int64_t totalBytes = 0;
  int64_t totalRanges = 0;
  for (const File& f : files) {
    if (!isRunID(f.runID)) invalidRunPlan();
    if (!seen.insert(f.runID + "/" + rawValue(f.kind)).second) invalidRunPlan();
    if (f.length < 0 || f.length > maxFileBytes) invalidRunPlan();
    totalBytes += f.length;
    if (totalBytes > maxTotalBytes) invalidRunPlan();
    if (f.ranges.empty()) invalidRunPlan();
    totalRanges += static_cast<int64_t>(f.ranges.size());
    if (totalRanges > maxRanges) invalidRunPlan();
    int64_t previousEnd = -1;
    for (const Bytes& r : f.ranges) {
      // Ranges are ascending, never touch, never empty, and end before the file does (the
      // newline at `end` is inside the file).
      if (r.start < 0 || r.start <= previousEnd || r.start >= r.end || r.end >= f.length) {
        invalidRunPlan();
      }
      previousEnd = r.end;
    }
  }
}

std::vector<RunErasePlan::Bytes> RunErasePlan::selectedRanges(std::span<const uint8_t> bytes,
                                                              Kind kind,
                                                              const RunFileErasure& selection) {
  std::vector<Bytes> out;
  if (bytes.empty()) return out;
  if (bytes.back() != '\n') throw RunEraseError::invalidInput();
  int64_t line = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (bytes[end] != '\n') ++end;  // the last byte is a newline
    ++line;
    std::span<const uint8_t> text = bytes.subspan(start, end - start);
    if (!isBlankLine(text)) {
      PyJSON object;
      try {
        object = PyJSON::jparseUTF8(text);
      } catch (const engine::PyJSONError&) {
        throw RunEraseError::invalidInput();
      }
      if (object.objectValue() == nullptr) throw RunEraseError::invalidInput();
      if (chosen(object, line, kind, selection)) {
        if (static_cast<int64_t>(out.size()) >= maxRanges) throw RunEraseError::limit();
        out.push_back({static_cast<int64_t>(start), static_cast<int64_t>(end)});
      }
    }
    start = end + 1;
  }
  return out;
}

bool RunErasePlan::rangesBlank(std::span<const uint8_t> bytes, const File& file) {
  static const std::array<uint8_t, 4096> spaces = [] {
    std::array<uint8_t, 4096> a;
    a.fill(' ');
    return a;
  }();
  for (const Bytes& r : file.ranges) {
    if (r.start < 0 || r.end > static_cast<int64_t>(bytes.size())) return false;
    for (int64_t at = r.start; at < r.end;) {
      size_t n =
          static_cast<size_t>(std::min<int64_t>(r.end - at, static_cast<int64_t>(spaces.size())));
      if (std::memcmp(bytes.data() + at, spaces.data(), n) != 0) return false;
      at += static_cast<int64_t>(n);
    }
  }
  return true;
}

bool RunErasePlan::knownFields(std::span<const uint8_t> data) {
  PyJSON doc;
  try {
    doc = PyJSON::jparseUTF8(data);
  } catch (const engine::PyJSONError&) {
    return false;
  }
  if (!hasExactKeys(doc, {"operationID", "version", "accountID", "root", "files"})) return false;
  // Members are read in place (operator[] gives copies).
  const PyJSONObject& top = *doc.objectValue();
  if (!hasExactKeys(*top.find("root"), {"device", "inode"})) return false;
  const PyJSON::Array* fileArray = top.find("files")->arrayValue();
  if (fileArray == nullptr || static_cast<int64_t>(fileArray->size()) > maxFiles) return false;
  for (const PyJSON& f : *fileArray) {
    if (!hasExactKeys(f, {"runID", "kind", "identity", "length", "ranges"})) return false;
    const PyJSONObject& file = *f.objectValue();
    if (!hasExactKeys(*file.find("identity"), {"device", "inode"})) return false;
    const PyJSON::Array* rangeArray = file.find("ranges")->arrayValue();
    if (rangeArray == nullptr || static_cast<int64_t>(rangeArray->size()) > maxRanges) return false;
    for (const PyJSON& r : *rangeArray) {
      if (!hasExactKeys(r, {"start", "end"})) return false;
    }
  }
  return true;
}

}  // namespace tavrel::ingest
