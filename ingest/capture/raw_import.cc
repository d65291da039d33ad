#include "ingest/capture/raw_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine-core/core_errors.h"
#include "engine-store/engine_store.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/ingest_files.h"
#include "ingest/capture/probe_input.h"
#include "ingest/capture/snapshot_rows.h"
#include "ingest/file_identity.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"
#include "ingest/sends_settings.h"

namespace tavrel::ingest::RawImport {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::PyJSONObject;
using engine::StoreIdentifier;
using engine::StoreValue;

namespace {

AgentFileIdentity identityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_ctim.tv_sec),
          static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

IngestError changedDuringRead() {
  return IngestError::malformed("native raw input changed during read");
}

// Where the bytes of one read come from: an open descriptor with change detection (native
// path), or a descriptor opened here for this read (staged path).
class LineSource {
 public:
  LineSource(const ScreenImport& importer, std::string path, std::optional<int> handleFD)
      : importer_(importer),
        path_(std::move(path)),
        name_(IngestFiles::lastComponent(path_)),
        handle_(handleFD) {
    if (handle_) {
      struct stat st;
      if (::fstat(*handle_, &st) != 0 || st.st_size < 0 || !S_ISREG(st.st_mode)) {
        throw IngestError::malformed("native raw input is not a readable regular file");
      }
      observed_ = identityOf(st);
      size_ = observed_.size;
      if (importer_.nativeReadEvent) importer_.nativeReadEvent(name_, "observed");
    } else {
      own_.emplace(path_);
      size_ = own_->size();
    }
  }

  int64_t size() const { return size_; }
  const std::string& name() const { return name_; }

  // Up to `count` bytes at `offset`.
  std::string read(int64_t offset, int64_t count) const {
    if (!handle_) return own_->readAt(offset, count);
    std::string out = IngestFiles::readAt(*handle_, path_, offset, count);
    if (importer_.nativeReadEvent) importer_.nativeReadEvent(name_, "chunk");
    return out;
  }

  // After the bytes are in: the file under the path must still be the one observed, not
  // shrunk, and not rewritten in place (growth alone is accepted).
  void validate() const {
    if (!handle_) return;
    struct stat byFD, byPath;
    if (::fstat(*handle_, &byFD) != 0 || ::stat(path_.c_str(), &byPath) != 0) {
      throw changedDuringRead();
    }
    for (const struct stat* st : {&byFD, &byPath}) {
      if (static_cast<uint64_t>(st->st_dev) != observed_.device ||
          static_cast<uint64_t>(st->st_ino) != observed_.inode || st->st_size < observed_.size) {
        throw changedDuringRead();
      }
    }
    if (byFD.st_size == observed_.size) {
      AgentFileIdentity now = identityOf(byFD);
      if (now.ctime != observed_.ctime || now.ctimeNanoseconds != observed_.ctimeNanoseconds) {
        throw changedDuringRead();
      }
    }
  }

 private:
  const ScreenImport& importer_;
  std::string path_;
  std::string name_;
  std::optional<int> handle_;
  std::optional<IngestFiles::RegularFile> own_;
  AgentFileIdentity observed_;
  int64_t size_ = 0;
};

// Elapsed work-clock time between observations.
class Stopwatch {
 public:
  Stopwatch(const ScreenImport& importer, const Observe& observe)
      : clock_(importer.workClock()), observe_(observe) {
    if (observe_) mark_ = clock_.now();
  }
  void lap(const char* step) {
    if (!observe_) return;
    double now = clock_.now();
    observe_(step, std::max(0.0, now - mark_));
    mark_ = now;
  }

 private:
  const platform::RuntimeClock& clock_;
  const Observe& observe_;
  double mark_ = 0;
};

}  // namespace

NewLines readLinesSnapshot(const std::optional<engine::StoreRow>& cursor,
                           const ScreenImport& importer, const std::string& path,
                           const std::optional<IngestWorkDeadline>& deadline,
                           const Observe& observe, const RecordHandler* handler,
                           std::optional<int> handleFD) {
  // 1. Where the last read stopped.
  NewLines out;
  out.rel = IngestFiles::relative(path, importer.root());
  int64_t start = 0;
  if (cursor) {
    start = cursor->int_("offset").value_or(0);
    out.lines = cursor->int_("lines").value_or(0);
  }
  // 2. The file and its size.
  LineSource source(importer, path, handleFD);
  out.size = source.size();
  // 3. A file that shrank is read again from its start.
  if (out.size < start) {
    start = 0;
    out.lines = 0;
  }
  out.offset = start;
  auto nothingMore = [&]() {
    if (handler && importer.afterRead) importer.afterRead(source.name());
    source.validate();
    return out;
  };
  if (out.size == 0 || out.size == start) return nothingMore();

  // 4. Chunks until a line feed is in, within the size seen and the line bound.
  Stopwatch watch(importer, observe);
  const int64_t available = out.size - start;
  std::string bytes = source.read(start, std::min(available, chunkBytes));
  while (bytes.find('\n') == std::string::npos && static_cast<int64_t>(bytes.size()) < available) {
    if (static_cast<int64_t>(bytes.size()) > maxLineBytes) {
      // Too long to hold: look for its end without keeping the bytes.
      int64_t at = start + static_cast<int64_t>(bytes.size());
      bytes.clear();
      while (at < out.size) {
        std::string chunk = source.read(at, std::min(out.size - at, chunkBytes));
        if (chunk.empty()) break;
        size_t lf = chunk.find('\n');
        if (lf != std::string::npos) {
          // 5. A complete over-long line: one bad line.
          if (handler && importer.afterRead) importer.afterRead(source.name());
          source.validate();
          out.offset = at + static_cast<int64_t>(lf) + 1;
          out.lines += 1;
          out.bad = 1;
          out.consumed = 1;
          out.more = out.offset < out.size;
          return out;
        }
        at += static_cast<int64_t>(chunk.size());
      }
      return nothingMore();  // an unterminated tail that is not held
    }
    std::string chunk =
        source.read(start + static_cast<int64_t>(bytes.size()),
                    std::min(available - static_cast<int64_t>(bytes.size()), chunkBytes));
    if (chunk.empty()) break;
    bytes += chunk;
  }
  // 5.-6.
  if (handler && importer.afterRead) importer.afterRead(source.name());
  source.validate();
  if (const size_t first = bytes.find('\n');
      first != std::string::npos && static_cast<int64_t>(first) > maxLineBytes) {
    // A complete line over the bound: one bad line, never parsed.
    out.offset = start + static_cast<int64_t>(first) + 1;
    out.lines += 1;
    out.bad = 1;
    out.consumed = 1;
    out.more = out.offset < out.size;
    return out;
  }
  const size_t lastLF = bytes.rfind('\n');
  if (lastLF == std::string::npos) return out;

  // 7.-8. The complete lines.
  watch.lap("raw-read");
  size_t pos = 0;
  while (pos <= lastLF) {
    if (out.consumed >= maxLinesPerRead) break;
    if (out.consumed >= 1 && deadline && deadline->clock->now() >= deadline->time) break;
    const size_t lf = bytes.find('\n', pos);
    std::string_view line(bytes.data() + pos, lf - pos);
    std::optional<PyJSON> record;
    try {
      record = PyJSON::jparseUTF8(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    } catch (const engine::PyJSONError& e) {
      if (e.kind() != engine::PyJSONError::Kind::invalid) {
        throw IngestError::unsupportedJSON(out.rel, out.lines + 1, e.description());
      }
    }
    if (!record) {
      out.bad += 1;
      out.lines += 1;
    } else {
      const int64_t seq = out.lines + 1;
      watch.lap("raw-record-parse");
      if (handler) {
        bool take = (*handler)(seq, *record);
        watch.lap("raw-record-insert");
        if (!take) break;
      } else {
        out.records.emplace_back(seq, std::move(*record));
      }
      out.lines = seq;
    }
    out.consumed += 1;
    pos = lf + 1;
  }
  // 9.
  out.offset = start + static_cast<int64_t>(pos);
  out.more = pos > 0 && out.offset < out.size;
  return out;
}

PyJSON later(const std::optional<PyJSON>& current, const PyJSON& value) {
  const PyJSON& taken = current && ImportValues::truthy(*current) ? *current : value;
  auto number = [](const PyJSON& v) -> double {
    if (auto b = v.boolValue()) return *b ? 1.0 : 0.0;
    if (auto n = v.numberValue()) return *n;
    throw IngestError::malformed("a time that is not a number");
  };
  const double a = number(taken), b = number(value);
  return a < b ? value : taken;
}

namespace {

const StoreIdentifier& table(const char* name) {
  static const std::map<std::string, StoreIdentifier> tables = [] {
    std::map<std::string, StoreIdentifier> t;
    for (const char* n : {"runs", "blocks", "clicks", "signals", "journal"}) {
      t.emplace(n, StoreIdentifier::validating(n));
    }
    return t;
  }();
  return tables.at(name);
}

std::vector<StoreIdentifier> columns(std::initializer_list<const char*> names) {
  std::vector<StoreIdentifier> out;
  for (const char* n : names) out.push_back(StoreIdentifier::validating(n));
  return out;
}

// A JSON object of every key of the record but the named ones, as stored JSON.
StoreValue otherKeys(const PyJSONObject& record, std::initializer_list<std::string_view> skip) {
  PyJSONObject data;
  for (size_t i = 0; i < record.keys().size(); ++i) {
    const std::string& key = record.keys()[i];
    if (std::find(skip.begin(), skip.end(), key) == skip.end()) data.set(key, record.values()[i]);
  }
  return StoreValue(MaskedJSON::alreadyMasked(PyJSON(std::move(data))));
}

bool journalled(const std::string& ev) {
  return TavrelIngest::journalEvents().count(ev) || SendsFix::journalEvents().count(ev);
}

// The rows of one record; the number inserted.
int64_t insertRecord(const engine::EngineWriter& w, const std::string& name,
                     const MaskedText& runID, int64_t seq, const PyJSONObject& record,
                     const std::string& rel) {
  auto get = [&](const char* key) { return record.find(key); };
  const StoreValue run(runID), line(seq);
  if (name == "blocks.jsonl") {
    if (!get("block_id")) {
      throw IngestError::malformed(rel + ":" + std::to_string(seq) + ": no block_id");
    }
    static const auto cols = columns({"block_id", "kind", "text", "label"});
    return w.insertRaw(table("blocks"), cols,
                       {ProbeInput::bind(get("block_id")), ProbeInput::bind(get("kind")),
                        ProbeInput::bind(get("text")), ProbeInput::bind(get("label"))});
  }
  if (name == "snapshots.jsonl") {
    if (get("end")) {
      w.updateRaw(
          [](const StoreIdentifier& s) {
            return engine::StoreSQL("UPDATE ") + s + ".snapshots SET t_end=? WHERE id=?";
          },
          {ProbeInput::bind(get("t_end")), ProbeInput::bind(get("end"))});
      return 0;
    }
    if (get("id")) return insertSnapshot(w, runID, record);
    return 0;
  }
  if (name == "clicks.jsonl") {
    PyJSONObject app = ProbeInput::dict(get("app"), "app");
    PyJSONObject hit = ProbeInput::dict(get("hit"), "hit");
    PyJSONObject target = ProbeInput::dict(get("target"), "target");
    static const auto cols = columns({"run_id", "seq", "t", "x", "y", "bundle_id", "app_name",
                                      "window_title", "hit_role", "hit_subrole", "hit_text",
                                      "target_role", "target_subrole", "target_text", "err", "ms"});
    return w.insertRaw(table("clicks"), cols,
                       {run, line, ProbeInput::bind(get("t")), ProbeInput::bind(get("x")),
                        ProbeInput::bind(get("y")), ProbeInput::bind(app.find("bundle_id")),
                        ProbeInput::bind(app.find("name")), ProbeInput::bind(get("window_title")),
                        ProbeInput::bind(hit.find("role")), ProbeInput::bind(hit.find("subrole")),
                        ProbeInput::textOf(hit), ProbeInput::bind(target.find("role")),
                        ProbeInput::bind(target.find("subrole")), ProbeInput::textOf(target),
                        ProbeInput::bind(get("err")), ProbeInput::bind(get("ms"))});
  }
  if (name == "signals.jsonl") {
    static const auto cols = columns({"run_id", "seq", "t", "kind", "state", "data"});
    return w.insertRaw(table("signals"), cols,
                       {run, line, ProbeInput::bind(get("t")), ProbeInput::bind(get("kind")),
                        ProbeInput::bind(get("state")), otherKeys(record, {"t", "kind", "state"})});
  }
  // The capture event log.
  const PyJSON* evValue = get("ev");
  if (!evValue || !evValue->stringValue()) return 0;
  const std::string& ev = *evValue->stringValue();
  if (ev == "start") {
    const PyJSON* trusted = get("trusted");
    w.updateRaw(
        [](const StoreIdentifier& s) {
          return engine::StoreSQL("UPDATE ") + s + ".runs SET t_start=?, trusted=? WHERE run_id=?";
        },
        {ProbeInput::bind(get("t")), StoreValue(int64_t{trusted && ImportValues::truthy(*trusted)}),
         run});
  } else if (ev == "stop") {
    w.updateRaw(
        [](const StoreIdentifier& s) {
          return engine::StoreSQL("UPDATE ") + s +
                 ".runs SET t_stop=?, stop_reason=? WHERE run_id=?";
        },
        {ProbeInput::bind(get("t")), ProbeInput::bind(get("reason")), run});
  }
  if (!journalled(ev)) return 0;
  static const auto cols = columns({"run_id", "seq", "t", "ev", "data"});
  return w.insertRaw(table("journal"), cols,
                     {run, line, ProbeInput::bind(get("t")),
                      StoreValue(MaskedText::alreadyMasked(ev)), otherKeys(record, {"t", "ev"})});
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

RunRows importRun(const engine::EngineWriter& writer, const ScreenImport& importer,
                  const std::string& runFolder, IngestStats& stats, const Observe& observe,
                  const std::vector<std::string>& files, bool singleFile) {
  // 1. The run row.
  RunRows rows;
  rows.runID = IngestFiles::lastComponent(runFolder);
  const MaskedText runID = MaskedText::alreadyMasked(rows.runID);
  static const auto runColumns = columns({"run_id", "dir"});
  writer.insertRaw(
      table("runs"), runColumns,
      {StoreValue(runID),
       StoreValue(MaskedText::alreadyMasked(IngestFiles::relative(runFolder, importer.root())))});
  // 2. The slice deadline.
  std::optional<PyJSON> latest;
  const IngestWorkDeadline deadline{&importer.workClock(),
                                    importer.workClock().now() + importer.rawSliceTime()};
  // 3. The files.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    const std::string path = runFolder + "/" + name;
    if (!pathExists(path)) continue;
    int64_t inserted = 0;
    const std::string rel = IngestFiles::relative(path, importer.root());
    std::optional<engine::StoreRow> cursor =
        writer.fetchOne("SELECT offset, lines FROM import_files WHERE path=?",
                        {StoreValue(MaskedText::alreadyMasked(rel))});
    RecordHandler handler = [&](int64_t seq, const PyJSON& record) {
      const PyJSONObject* o = record.objectValue();
      if (!o) {
        throw IngestError::malformed(rel + ":" + std::to_string(seq) +
                                     ": a line that is not a JSON object");
      }
      for (const char* key : {"t", "t_start", "t_end"}) {
        const PyJSON* t = o->find(key);
        if (t && ImportValues::truthy(*t)) {
          latest = later(latest, *t);
          break;
        }
      }
      inserted += insertRecord(writer, name, runID, seq, *o, rel);
      return true;
    };
    NewLines result;
    if (!singleFile) {
      result = readLinesSnapshot(cursor, importer, path, deadline, observe, &handler);
    } else {
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) throw IngestError::unreadable(path, "native raw input open failed");
      try {
        result = readLinesSnapshot(cursor, importer, path, deadline, observe, &handler, fd);
      } catch (...) {
        ::close(fd);
        try {
          if (importer.nativeReadEvent) importer.nativeReadEvent(name, "closed");
        } catch (...) {
          // the read's own error is the one reported
        }
        throw;
      }
      if (::close(fd) != 0) throw IngestError::unreadable(path, std::strerror(errno));
      if (importer.nativeReadEvent) importer.nativeReadEvent(name, "closed");
    }
    // 4.-6.
    rows.cursors.push_back({result.rel, result.offset, result.lines, result.size, result.bad});
    stats.add(name, inserted);
    stats.add("bad_lines", result.bad);
    if (result.more) {
      rows.more = true;
      break;
    }
    if (result.consumed > 0 && importer.workClock().now() >= deadline.time &&
        i + 1 < files.size()) {
      rows.more = true;
      break;
    }
  }
  // 4. The run's latest time only grows.
  if (latest && ImportValues::truthy(*latest)) {
    writer.updateRaw(
        [](const StoreIdentifier& s) {
          return engine::StoreSQL("UPDATE ") + s +
                 ".runs SET t_last=MAX(COALESCE(t_last, 0), ?) WHERE run_id=?";
        },
        {ProbeInput::bind(&*latest), StoreValue(runID)});
  }
  return rows;
}

void saveCursors(const engine::EngineWriter& writer, const ScreenImport& importer,
                 const RunRows& rows) {
  const double now = importer.store().now();
  for (const Cursor& c : rows.cursors) {
    writer.execute(
        "INSERT INTO import_files(path, run_id, offset, lines, size, t_import, bad_lines) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET offset=excluded.offset, "
        "lines=excluded.lines, size=excluded.size, t_import=excluded.t_import, "
        "bad_lines=bad_lines+excluded.bad_lines WHERE offset IS NOT excluded.offset OR "
        "lines IS NOT excluded.lines OR size IS NOT excluded.size OR excluded.bad_lines != 0",
        {StoreValue(MaskedText::alreadyMasked(c.rel)),
         StoreValue(MaskedText::alreadyMasked(rows.runID)), StoreValue(c.offset),
         StoreValue(c.lines), StoreValue(c.size), StoreValue(now), StoreValue(c.bad)});
  }
}

}  // namespace tavrel::ingest::RawImport
