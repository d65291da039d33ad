#include "ingest/capture/native_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "engine-store/engine_store.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/ingest_files.h"
#include "ingest/capture/probe_input.h"
#include "ingest/capture/snapshot_rows.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"
#include "platform/uuid.h"

namespace tavrel::ingest {

using engine::MaskedText;
using engine::PyJSON;
using engine::StoreValue;
using RawImport::NativeRun;

namespace {

constexpr int kFileCount = static_cast<int>(TavrelIngest::runFiles.size());

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Every cursor must read back as saved; a run with more to import refuses to go on
// otherwise.
void nativeAccept(ScreenImport& importer, NativeRun& run, const RawImport::RunRows& rows) {
  const bool matches = importer.store().read([&](const engine::EngineReader& r) {
    for (const RawImport::Cursor& c : rows.cursors) {
      std::optional<engine::StoreRow> row =
          r.fetchOne("SELECT offset, lines, size FROM import_files WHERE path=?",
                     {StoreValue(MaskedText::alreadyMasked(c.rel))});
      if (!row || row->int_("offset") != c.offset || row->int_("lines") != c.lines ||
          row->int_("size") != c.size) {
        return false;
      }
    }
    return true;
  });
  if (matches || !rows.more) {
    run.durable = run.durable && matches;
    run.accept(rows);
    return;
  }
  if (importer.runMemo) importer.runMemo->invalidate();
  throw IngestError::malformed("import cursor was rejected; refusing the unfinished run");
}

}  // namespace

void NativeRun::accept(const RunRows& rows) {
  for (const Cursor& c : rows.cursors) cursors[IngestFiles::lastComponent(c.rel)] = c;
  didWrite = true;
  if (!rows.more && fileIndex < kFileCount) ++fileIndex;
}

std::shared_ptr<NativeRun> nativeRunStart(ScreenImport& importer, const std::string& dir,
                                          IngestStats& stats) {
  auto run = std::make_shared<NativeRun>();
  run->dir = dir;
  run->runID = IngestFiles::lastComponent(dir);
  if (ScreenRunMemo* memo = importer.runMemo.get()) {
    importer.store().rollRawMonth();
    ScreenRunMemo::Files files = ScreenRunMemo::files(dir);
    std::string layout = memo->layout(importer.store());
    if (memo->check(dir, files, layout)) {
      for (int i = 0; i < kFileCount; ++i) {
        if (!files[static_cast<size_t>(i)]) continue;
        stats.add(std::string(TavrelIngest::runFiles[static_cast<size_t>(i)]), 0);
        stats.add("bad_lines", 0);
      }
      return nullptr;
    }
    run->seen = NativeRun::Seen{files, layout};
  }
  return run;
}

RawImport::NativeStep nativeRunStep(ScreenImport& importer, const std::shared_ptr<NativeRun>& run,
                                    const RawImport::Observe& observe) {
  NativeRun& r = *run;
  while (r.fileIndex < kFileCount &&
         !fileExists(r.dir + "/" +
                     std::string(TavrelIngest::runFiles[static_cast<size_t>(r.fileIndex)]))) {
    ++r.fileIndex;
  }
  RawImport::NativeStep step;
  if (r.fileIndex < kFileCount) {
    const std::string name(TavrelIngest::runFiles[static_cast<size_t>(r.fileIndex)]);
    if (name == "blocks.jsonl") {
      step.append = prepareNativeBlocks(importer, run, observe);
      return step;
    }
    IngestStats stats;
    RawImport::RunRows rows = importer.store().write([&](const engine::EngineWriter& w) {
      return RawImport::importRun(w, importer, r.dir, stats, observe, {name}, true);
    });
    if (importer.afterRawCommit) importer.afterRawCommit("run " + r.runID);
    importer.store().write(
        [&](const engine::EngineWriter& w) { RawImport::saveCursors(w, importer, rows); });
    nativeAccept(importer, r, rows);
    step.imported = std::move(stats);
    return step;
  }
  if (r.didWrite) {
    step.imported = IngestStats();
    return step;
  }
  // No file step ran: an empty batch still records the run.
  IngestRawAppendRequest request;
  request.write.id = platform::makeUUID();
  request.write.run = engine::StoreRawAppendRequest::Run{
      MaskedText::alreadyMasked(r.runID),
      MaskedText::alreadyMasked(IngestFiles::relative(r.dir, importer.root())), std::nullopt};
  request.run = run;
  request.progress = RawImport::RunRows{r.runID, {}, false};
  step.append = std::move(request);
  return step;
}

IngestRawAppendRequest prepareNativeBlocks(ScreenImport& importer,
                                           const std::shared_ptr<NativeRun>& run,
                                           const RawImport::Observe& observe) {
  // 1. The cursor.
  const std::string path = run->dir + "/blocks.jsonl";
  const std::string rel = IngestFiles::relative(path, importer.root());
  std::optional<engine::StoreRow> cursor =
      importer.store().read([&](const engine::EngineReader& r) {
        return r.fetchOne("SELECT offset, lines FROM import_files WHERE path=?",
                          {StoreValue(MaskedText::alreadyMasked(rel))});
      });
  // 2. The batch so far.
  const std::string directory = IngestFiles::relative(run->dir, importer.root());
  std::vector<engine::StoreRawBlock> rows;
  int64_t bytes = static_cast<int64_t>(run->runID.size() + directory.size()) + 8;
  std::optional<PyJSON> latest;
  const IngestWorkDeadline deadline{&importer.workClock(),
                                    importer.workClock().now() + importer.rawSliceTime()};
  RawImport::RecordHandler handler = [&](int64_t seq, const PyJSON& record) {
    engine::StoreRawBlock block = RawImport::normalizedBlock(record, rel, seq);
    const int64_t size = RawImport::blockBytes(block);
    if (bytes > std::numeric_limits<int64_t>::max() - size) {
      throw IngestError::malformed("raw batch size overflow");
    }
    const int64_t total = bytes + size;
    if (!rows.empty() && (static_cast<int64_t>(rows.size()) >= RawImport::batchRows ||
                          total > RawImport::batchBytes)) {
      return false;
    }
    for (const char* key : {"t", "t_start", "t_end"}) {
      const PyJSON* t = record.objectValue()->find(key);
      if (t && ImportValues::truthy(*t)) {
        latest = RawImport::later(latest, *t);
        break;
      }
    }
    rows.push_back(std::move(block));
    bytes = total;
    return true;
  };
  // 3.-4. The read through an owned descriptor.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw IngestError::unreadable(path, "native raw input open failed");
  RawImport::NewLines read;
  try {
    read = RawImport::readLinesSnapshot(cursor, importer, path, deadline, observe, &handler, fd);
  } catch (...) {
    ::close(fd);
    try {
      if (importer.nativeReadEvent) importer.nativeReadEvent("blocks.jsonl", "closed");
    } catch (...) {
      // the read's own error is the one reported
    }
    throw;
  }
  if (::close(fd) != 0) throw IngestError::unreadable(path, std::strerror(errno));
  if (importer.nativeReadEvent) importer.nativeReadEvent("blocks.jsonl", "closed");
  // 5.-6.
  IngestRawAppendRequest request;
  request.write.id = platform::makeUUID();
  request.write.rows = std::move(rows);
  std::optional<StoreValue> tLast;
  if (latest && ImportValues::truthy(*latest)) tLast = ProbeInput::bind(latest);
  request.write.run = engine::StoreRawAppendRequest::Run{
      MaskedText::alreadyMasked(run->runID), MaskedText::alreadyMasked(directory), tLast};
  request.run = run;
  request.progress = RawImport::RunRows{
      run->runID, {{read.rel, read.offset, read.lines, read.size, read.bad}}, read.more};
  return request;
}

IngestStats nativeBlocksCommitted(ScreenImport& importer, const IngestRawAppendRequest& request,
                                  int64_t inserted) {
  if (importer.afterRawCommit) importer.afterRawCommit("run " + request.run->runID);
  importer.store().write([&](const engine::EngineWriter& w) {
    RawImport::saveCursors(w, importer, request.progress);
  });
  IngestStats stats;
  if (!request.progress.cursors.empty()) {
    int64_t bad = 0;
    for (const RawImport::Cursor& c : request.progress.cursors) bad += c.bad;
    stats.add("blocks.jsonl", inserted);
    stats.add("bad_lines", bad);
  }
  nativeAccept(importer, *request.run, request.progress);
  return stats;
}

void nativeRunNote(ScreenImport& importer, const NativeRun& run) {
  ScreenRunMemo* memo = importer.runMemo.get();
  if (run.fileIndex != kFileCount || !memo || !run.seen) return;
  try {
    memo->begin(importer.store());
  } catch (...) {
    memo->invalidate();
    return;
  }
  bool unchanged = false;
  try {
    unchanged = run.durable && memo->layout(importer.store()) == run.seen->layout &&
                ScreenRunMemo::files(run.dir) == run.seen->files;
  } catch (...) {
    // a store that cannot say its layout now remembers nothing
  }
  if (!unchanged) {
    memo->invalidate();
    return;
  }
  std::vector<RawImport::Cursor> cursors;
  for (std::string_view name : TavrelIngest::runFiles) {
    auto it = run.cursors.find(std::string(name));
    if (it != run.cursors.end()) cursors.push_back(it->second);
  }
  memo->note(run.dir, run.seen->files, cursors, run.seen->layout);
}

}  // namespace tavrel::ingest
