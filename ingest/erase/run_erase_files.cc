// The run-file side of the erase storage: choosing lines to blank, verifying run files
// against a plan, blanking them, and the run erase journal's plan document.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine-store/memory_admission.h"
#include "ingest/erase/run_erase_storage.h"
#include "platform/uuid.h"

namespace tavrel::ingest {

namespace {

constexpr const char* kPlanDocument = "pending.json";

bool hasBadLineNumber(const std::set<int64_t>& lines) {
  return !lines.empty() && *lines.begin() < 1;
}

}  // namespace

std::vector<RunErasePlan::File> RunEraseStorage::prepareFiles(
    std::vector<RunEraseInput> inputs) const {
  currentRoot();
  if (static_cast<int64_t>(inputs.size()) > RunErasePlan::maxFiles) throw RunEraseError::limit();
  std::sort(inputs.begin(), inputs.end(),
            [](const RunEraseInput& a, const RunEraseInput& b) { return a.runID < b.runID; });
  for (size_t i = 1; i < inputs.size(); ++i) {
    if (inputs[i].runID == inputs[i - 1].runID) throw RunEraseError::limit();
  }
  int64_t bytesRead = 0;
  int64_t rangesChosen = 0;
  std::vector<RunErasePlan::File> files;
  for (const RunEraseInput& input : inputs) {
    const RunFileErasure& s = input.selection;
    if (!RunErasePlan::isRunID(input.runID) || hasBadLineNumber(s.clicks) ||
        hasBadLineNumber(s.signals) || hasBadLineNumber(s.journal)) {
      throw RunEraseError::invalidInput();
    }
    if (s.isEmpty()) continue;
    // All five files are read, whichever sets are empty: a run whose files cannot all be
    // read and parsed is not erased in part.
    for (RunErasePlan::Kind kind : RunErasePlan::allKinds) {
      RunEraseFD fd = openRun(input.runID, kind, false);
      struct stat first = RunEraseIO::regular(fd);
      int64_t size = first.st_size;
      if (size > RunErasePlan::maxFileBytes || size > RunErasePlan::maxTotalBytes - bytesRead) {
        throw RunEraseError::limit();
      }
      std::vector<uint8_t> bytes = RunEraseIO::read(fd, size, RunErasePlan::maxFileBytes);
      bytesRead += size;
      std::vector<RunErasePlan::Bytes> ranges = RunErasePlan::selectedRanges(bytes, kind, s);
      if (static_cast<int64_t>(ranges.size()) > RunErasePlan::maxRanges - rangesChosen) {
        throw RunEraseError::limit();
      }
      rangesChosen += static_cast<int64_t>(ranges.size());
      if (RunEraseIO::regular(fd).st_size != size) throw RunEraseError::changedFile();
      if (ranges.empty()) continue;
      if (static_cast<int64_t>(files.size()) >= RunErasePlan::maxFiles)
        throw RunEraseError::limit();
      files.push_back({input.runID, kind, RunEraseIO::identity(first), size, std::move(ranges)});
    }
  }
  return files;
}

std::vector<uint8_t> RunEraseStorage::checkedBytes(const RunEraseFD& fd,
                                                   const RunErasePlan::File& file) const {
  std::vector<uint8_t> bytes;
  checkInto(fd, file, bytes);
  return bytes;
}

void RunEraseStorage::checkInto(const RunEraseFD& fd, const RunErasePlan::File& file,
                                std::vector<uint8_t>& bytes) const {
  struct stat st = RunEraseIO::regular(fd);
  if (RunEraseIO::identity(st) != file.identity || st.st_size != file.length) {
    throw RunEraseError::changedFile();
  }
  RunEraseIO::readInto(fd, file.length, RunErasePlan::maxFileBytes, bytes);
  // The plan passed validateFiles, so every offset lies inside the file. Each range still
  // covers exactly one whole line, blank or not.
  for (const RunErasePlan::Bytes& r : file.ranges) {
    const uint8_t* start = bytes.data() + r.start;
    size_t length = static_cast<size_t>(r.end - r.start);
    if (bytes[static_cast<size_t>(r.end)] != '\n' ||
        (r.start > 0 && bytes[static_cast<size_t>(r.start - 1)] != '\n') ||
        std::memchr(start, '\n', length) != nullptr) {
      throw RunEraseError::changedFile();
    }
  }
}

int64_t RunEraseStorage::replayFiles(const std::vector<RunErasePlan::File>& files,
                                     int64_t chunkSize) {
  if (chunkSize < 1 || chunkSize > 65536) throw RunEraseError::invalidInput();
  RunErasePlan::validateFiles(files, true);
  if (files.empty()) return 0;
  // Nothing is written unless every file is still the one the plan names.
  std::vector<uint8_t> buffer;  // one buffer for every check of this call
  for (const RunErasePlan::File& f : files) checkInto(openRun(f.runID, f.kind, false), f, buffer);
  const std::vector<uint8_t> spaces(static_cast<size_t>(chunkSize), ' ');
  int64_t chunks = 0;
  int64_t ranges = 0;
  for (const RunErasePlan::File& f : files) {
    currentRoot();
    RunEraseFD fd = openRun(f.runID, f.kind, true);
    checkInto(fd, f, buffer);
    for (const RunErasePlan::Bytes& r : f.ranges) {
      for (int64_t at = r.start; at < r.end;) {
        int64_t n = std::min(chunkSize, r.end - at);
        RunEraseIO::write(fd, std::span<const uint8_t>(spaces.data(), static_cast<size_t>(n)), at);
        checkpoint({RunEraseCheckpoint::Kind::afterChunk, ++chunks});
        at += n;
      }
    }
    RunEraseIO::sync(fd);
    checkInto(fd, f, buffer);
    if (!RunErasePlan::rangesBlank(buffer, f)) throw RunEraseError::changedFile();
    ranges += static_cast<int64_t>(f.ranges.size());
  }
  return ranges;
}

void RunEraseStorage::validate(const RunErasePlan& plan) const {
  if (plan.version != 1 || plan.accountID != account_) throw RunEraseError::invalidPlan();
  if (rootIdentity() != plan.root) throw RunEraseError::invalidPlan();
  if (plan.files.empty() || static_cast<int64_t>(plan.files.size()) > RunErasePlan::maxFiles) {
    throw RunEraseError::invalidPlan();
  }
  RunErasePlan::validateFiles(plan.files, false);
}

std::optional<std::pair<RunEraseFD, int64_t>> RunEraseStorage::openDocument() const {
  std::optional<RunEraseFD> fd =
      RunEraseIO::openIfExists(journal_, kPlanDocument, RunEraseIO::Open::write);
  if (!fd) return std::nullopt;
  int64_t size = RunEraseIO::regular(*fd).st_size;
  return std::make_pair(std::move(*fd), size);
}

std::optional<std::pair<RunEraseFD, RunErasePlan>> RunEraseStorage::loadPending() const {
  auto document = openDocument();
  if (!document) return std::nullopt;
  std::optional<RunEraseFD> fd = std::move(document->first);
  std::vector<uint8_t> bytes =
      RunEraseIO::read(*fd, document->second, RunErasePlan::maxDocumentBytes);
  if (!RunErasePlan::knownFields(bytes)) {
    // The receipt of a completed memory erase of this account and root leaves nothing
    // pending; any other document is not this journal's.
    try {
      RunErasePlan::Identity root = rootIdentity();
      engine::MemoryAdmissionReceipt::decode(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), account_,
          {root.device, root.inode});
      return std::nullopt;
    } catch (const engine::MemoryAdmissionError&) {
      throw RunEraseError::invalidPlan();
    }
  }
  RunErasePlan plan;
  try {
    plan = RunErasePlan::decode(engine::PyJSON::jparseUTF8(bytes));
  } catch (const RunEraseError&) {
    throw RunEraseError::invalidPlan();
  } catch (const engine::PyJSONError&) {
    throw RunEraseError::invalidPlan();
  }
  validate(plan);
  return std::make_pair(std::move(*fd), std::move(plan));
}

std::optional<RunErasePlan> RunEraseStorage::prepare(std::vector<RunEraseInput> inputs) {
  currentRoot();
  if (loadPending()) throw RunEraseError::pendingOperation();
  std::vector<RunErasePlan::File> files = prepareFiles(std::move(inputs));
  if (files.empty()) return std::nullopt;
  RunErasePlan plan{platform::makeUUID(), 1, account_, rootIdentity(), std::move(files)};
  validate(plan);
  return plan;
}

void RunEraseStorage::persist(const RunErasePlan& plan) {
  currentRoot();
  validate(plan);
  if (auto published = loadPending()) {
    if (!(published->second == plan)) throw RunEraseError::pendingOperation();
    durable(published->first);
    return;
  }
  // A staging file may lie beside a memory erase's receipt as well as alone.
  removeLeftoverTemp();
  std::vector<uint8_t> bytes;
  try {
    bytes = plan.json().jdumpUTF8();
  } catch (const RunEraseError&) {
    throw RunEraseError::invalidPlan();
  } catch (const engine::PyJSONError&) {
    throw RunEraseError::invalidPlan();
  }
  if (static_cast<int64_t>(bytes.size()) > RunErasePlan::maxDocumentBytes)
    throw RunEraseError::limit();
  publish(bytes);
}

int64_t RunEraseStorage::replay(int64_t chunkSize) {
  if (chunkSize < 1 || chunkSize > 65536) throw RunEraseError::invalidInput();
  currentRoot();
  auto published = loadPending();
  if (!published) throw RunEraseError::invalidPlan();
  const RunErasePlan& plan = published->second;
  for (const RunErasePlan::File& f : plan.files) checkedBytes(openRun(f.runID, f.kind, false), f);
  checkpoint({RunEraseCheckpoint::Kind::beforeReplayDurability});
  durable(published->first);
  checkpoint({RunEraseCheckpoint::Kind::afterReplayDurability});
  return replayFiles(plan.files, chunkSize);
}

void RunEraseStorage::finish(const std::string& operationID) {
  currentRoot();
  auto published = loadPending();
  if (published) {
    const RunErasePlan& plan = published->second;
    if (plan.operationID != operationID) throw RunEraseError::invalidPlan();
    for (const RunErasePlan::File& f : plan.files) {
      if (!RunErasePlan::rangesBlank(checkedBytes(openRun(f.runID, f.kind, false), f), f)) {
        throw RunEraseError::changedFile();
      }
    }
    if (::unlinkat(journal_.value(), kPlanDocument, 0) != 0) throw RunEraseError::io(errno);
  }
  RunEraseIO::sync(journal_);
  RunEraseIO::sync(root_);
}

}  // namespace tavrel::ingest
