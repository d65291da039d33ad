#include "ingest/capture/run_memo.h"

#include <sys/stat.h>

#include <set>

#include "engine-core/float_format.h"
#include "ingest/capture/ingest_files.h"

namespace tavrel::ingest {

void ScreenRunMemo::invalidate() {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
  layout_.reset();
  forgotten_.clear();
}

void ScreenRunMemo::begin(engine::EngineStore& store) {
  std::string signature = store.read([](const engine::EngineReader& r) {
    std::optional<engine::StoreRow> row = r.fetchOne(
        "SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS id, TOTAL(n) AS total FROM tombstones");
    int64_t count = 0, largest = 0;
    double total = 0;
    if (row) {
      count = row->int_("n").value_or(0);
      largest = row->int_("id").value_or(0);
      const engine::StoreCell& cell = row->cell("total");
      if (const double* d = cell.doubleValue()) total = *d;
      if (const int64_t* i = cell.intValue()) total = static_cast<double>(*i);
    }
    return std::to_string(count) + ":" + std::to_string(largest) + ":" +
           engine::PyFloatFormat::repr(total);
  });
  std::lock_guard<std::mutex> guard(lock_);
  forgotten_ = std::move(signature);
}

std::string ScreenRunMemo::layout(engine::EngineStore& store) {
  std::string forgotten;
  {
    std::lock_guard<std::mutex> guard(lock_);
    forgotten = forgotten_;
  }
  std::string key = store.rawMonth().value_or("-") + ":";
  std::vector<std::string> schemas = store.rawSchemas();
  for (size_t i = 0; i < schemas.size(); ++i) key += (i ? "," : "") + schemas[i];
  return key + ":" + forgotten;
}

ScreenRunMemo::Files ScreenRunMemo::files(const std::string& runFolder) {
  Files out;
  for (size_t i = 0; i < TavrelIngest::runFiles.size(); ++i) {
    std::string path = runFolder + "/" + std::string(TavrelIngest::runFiles[i]);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    out[i] =
        AgentFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                          static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_ctim.tv_sec),
                          static_cast<int64_t>(st.st_ctim.tv_nsec)};
  }
  return out;
}

bool ScreenRunMemo::check(const std::string& runFolder, const Files& files,
                          const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  statCalls_ += static_cast<int64_t>(TavrelIngest::runFiles.size());
  if (!layout_ || *layout_ != key) {
    entries_.clear();
    layout_ = key;
    return false;
  }
  auto it = entries_.find(runFolder);
  if (it == entries_.end() || it->second.files != files) return false;
  ++skips_;
  return true;
}

namespace {

bool runComplete(const ScreenRunMemo::Files& files, const std::vector<RawImport::Cursor>& cursors) {
  std::map<std::string, const RawImport::Cursor*> byName;
  for (const RawImport::Cursor& c : cursors) {
    if (!byName.emplace(IngestFiles::lastComponent(c.rel), &c).second) return false;
    if (c.offset != c.size) return false;
  }
  for (size_t i = 0; i < TavrelIngest::runFiles.size(); ++i) {
    auto it = byName.find(std::string(TavrelIngest::runFiles[i]));
    if (files[i]) {
      if (it == byName.end() || it->second->size != files[i]->size) return false;
    } else if (it != byName.end()) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ScreenRunMemo::note(const std::string& runFolder, const Files& files,
                         const std::vector<RawImport::Cursor>& cursors, const std::string& key) {
  const bool complete = runComplete(files, cursors);
  std::lock_guard<std::mutex> guard(lock_);
  if (!layout_ || *layout_ != key) return;
  if (complete) {
    entries_[runFolder] = Entry{files};
  } else {
    entries_.erase(runFolder);
  }
}

void ScreenRunMemo::keepOnly(const std::vector<std::string>& listed) {
  std::set<std::string> keep(listed.begin(), listed.end());
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = keep.count(it->first) ? std::next(it) : entries_.erase(it);
  }
}

int64_t ScreenRunMemo::metadataStatCalls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return statCalls_;
}

int64_t ScreenRunMemo::skipped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return skips_;
}

}  // namespace tavrel::ingest
