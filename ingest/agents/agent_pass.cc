#include "ingest/agents/agent_pass.h"

#include <algorithm>
#include <climits>

#include "engine-store/engine_store.h"
#include "ingest/agents/agent_records.h"

namespace tavrel::ingest {

namespace {
constexpr int64_t kOpenCost = 4096;
constexpr int64_t kEntryCost = 256;
constexpr int64_t kListCost = 4096;
constexpr size_t kPreparedLine = 262'144;
constexpr int64_t kCodexHeadSlice = 65'536;
// The images backfill reads only the logs of the last two days.
constexpr double kImageSeconds = 172'800.0;
}  // namespace

AgentImportPass::AgentImportPass(AgentImport imp, double now, int64_t sliceBytes,
                                 std::shared_ptr<AgentTailMemo> tails,
                                 std::shared_ptr<AgentMetaMemo> metas)
    : imp_(std::move(imp)),
      now_(now),
      cutoff_(now - AgentImportLimits::recentSeconds),
      budget_(sliceBytes < 1 ? 1 : sliceBytes),
      cap_(sliceBytes < (int64_t{1} << 61) ? 4 * (sliceBytes < 1 ? 1 : sliceBytes) : INT64_MAX),
      tails_(std::move(tails)),
      metas_(std::move(metas)),
      phases_({Phase::titles, Phase::claude, Phase::codex, Phase::kiro, Phase::replies,
               Phase::bodies, Phase::images}) {}

bool AgentImportPass::step() {
  if (phases_.empty()) return false;
  if (pending_) {
    prepared_ = AgentPrepared::prepare(*pending_, *imp_.mask);
    pending_.reset();
  }
  AgentPrepared::Binding bound(prepared_);
  imp_.store->write([&](const engine::EngineWriter& writer) { loop(writer); });
  refreshStats();
  return !phases_.empty();
}

void AgentImportPass::refreshStats() {
  IngestStats s;
  for (const auto& e : counts_.entries()) s.set(e.key, e.value);
  stats_ = s;
}

std::optional<IngestOffload> AgentImportPass::offload() const {
  if (!pending_) return std::nullopt;
  IngestOffload out;
  for (const std::string& line : *pending_) out.lines.emplace_back(line.begin(), line.end());
  out.mask = imp_.mask;
  return out;
}

void AgentImportPass::offloaded(const IngestOffloaded& result) {
  if (!pending_) return;
  prepared_ = result.prepared;
  pending_.reset();
}

void AgentImportPass::loop(const engine::EngineWriter& writer) {
  slices_ += 1;
  deferred_ = false;
  int64_t used = 0;
  while (used < budget_ && !deferred_ && !phases_.empty()) {
    int64_t want = budget_ - used;
    int64_t cost = runPhase(writer, want);
    largestSlice_ = std::max(largestSlice_, used + cost);
    used = cost < want ? used + cost : budget_;
  }
}

int64_t AgentImportPass::runPhase(const engine::EngineWriter& writer, int64_t want) {
  switch (phases_.front()) {
    case Phase::titles:
      return titles(writer, want);
    case Phase::claude:
      return claude(writer, want);
    case Phase::codex:
      return codexStep(writer, want);
    case Phase::kiro:
      return kiro(writer, want);
    case Phase::replies:
      return replies(writer, want);
    case Phase::bodies:
      return bodies(writer, want);
    case Phase::images:
      return images(writer, want);
  }
  nextPhase();
  return 0;
}

void AgentImportPass::nextFile() {
  index_ += 1;
  reader_.reset();
  identity_.reset();
  kiroFile_.reset();
  seen_ = false;
}

void AgentImportPass::nextPhase() {
  phases_.erase(phases_.begin());
  opened_ = false;
  files_.clear();
  index_ = 0;
  reader_.reset();
  identity_.reset();
  walks_.reset();
  codex_.clear();
  codexFrom_ = 0;
  metaIndex_ = 0;
  metaFound_ = false;
  skip_.clear();
}

std::pair<std::optional<std::vector<std::vector<std::string>>>, int64_t> AgentImportPass::walk(
    const std::vector<std::pair<AgentWalk::Kind, std::string>>& roots, int64_t want) {
  int64_t spent = 0;
  if (!walks_) {
    walks_.emplace();
    for (const auto& [kind, root] : roots) walks_->emplace_back(kind, root);
    spent = kOpenCost * static_cast<int64_t>(roots.size());
  }
  for (AgentWalk& w : *walks_) {
    if (w.paths) continue;
    spent += w.step(std::max<int64_t>(1, want - spent), kEntryCost, kListCost);
    if (!w.paths) return {std::nullopt, spent};
  }
  std::vector<std::vector<std::string>> lists;
  for (AgentWalk& w : *walks_) lists.push_back(*w.paths);
  walks_.reset();
  return {std::move(lists), spent};
}

std::pair<std::optional<AgentLineReader::Piece>, int64_t> AgentImportPass::piece(int64_t want) {
  if (!reader_) return {std::nullopt, 0};
  AgentLineReader copy = *reader_;
  auto got = copy.next(want);
  if (got) {
    std::vector<std::string_view> longLines;
    for (const auto& l : got->lines) {
      if (l.line.size() < kPreparedLine) continue;
      bool needed = true;
      if (copy.needs) {
        if (copy.longScan && copy.longScan->first == l.n) {
          needed = copy.needs(copy.longScan->second, l.n);
        } else {
          AgentLineScan scan;
          scan.feed(l.line);
          needed = copy.needs(scan, l.n);
        }
      }
      if (needed) longLines.push_back(l.line);
    }
    if (!longLines.empty() && (!prepared_ || !prepared_->covers(longLines))) {
      pending_.emplace();
      for (std::string_view l : longLines) pending_->emplace_back(l);
      deferred_ = true;
      return {AgentLineReader::Piece{}, 0};
    }
  }
  reader_ = std::move(copy);
  if (!got) return {std::nullopt, 0};
  bytesRead_ += got->bytes;
  largestHeld_ = std::max(largestHeld_, reader_->held);
  int64_t bytes = got->bytes;
  return {std::move(got), bytes};
}

std::pair<std::optional<AgentImportPass::ChunkRead>, int64_t> AgentImportPass::chunk(
    const engine::EngineWriter& writer, const std::string& path, int64_t size, int64_t want,
    AgentNeedsFn needs) {
  int64_t charge = 0;
  if (!reader_) {
    charge = kOpenCost;
    auto [offset, lines] = AgentStore::storedOffset(writer, path);
    int64_t start = offset, startLine = lines;
    if (size < offset) start = 0, startLine = 0;  // shrunk or replaced: read again from 0
    bool done = false;
    if (start == size) {
      identity_.reset();
      if (tails_) tails_->remove(path);
      done = true;
    } else {
      identity_ = AgentFileIdentity::of(path);
      done = start >= size || (identity_ && tails_ && tails_->unchanged(path, start, *identity_));
    }
    AgentLineReader r(path, size);
    r.cap = std::max<int64_t>(1, cap_);
    r.needs = needs;
    r.position = start;
    r.line = startLine;
    r.done = done;
    reader_ = std::move(r);
  }
  int64_t before = reader_->line;
  auto [got, bytes] = piece(want);
  if (!got) return {std::nullopt, charge};
  if (reader_->done && tails_) {
    if (reader_->position < size && identity_ && identity_->size == size) {
      tails_->set(path, {reader_->position, *identity_});
    } else {
      tails_->remove(path);
    }
  }
  ChunkRead read;
  read.piece = std::move(*got);
  read.chunk.before = before;
  for (const auto& l : read.piece.lines) read.chunk.lines.push_back(l.line);
  read.chunk.offset = reader_->position;
  read.chunk.size = size;
  read.chunk.bytes = bytes;
  read.chunk.more = !reader_->done;
  return {std::move(read), charge};
}

int64_t AgentImportPass::claude(const engine::EngineWriter& writer, int64_t want) {
  if (!opened_) {
    std::vector<std::pair<AgentWalk::Kind, std::string>> roots;
    for (const std::string& r : imp_.sources.claudeRoots())
      roots.push_back({AgentWalk::Kind::claude, r});
    auto [lists, cost] = walk(roots, want);
    if (!lists) return cost;
    files_ = AgentSessionSources::claudeFiles(*lists);
    index_ = 0;
    reader_.reset();
    codexFrom_ = files_.size();
    opened_ = true;
    return cost;
  }
  if (index_ >= files_.size()) {
    nextPhase();
    return 0;
  }
  const std::string path = files_[index_];
  int64_t size = 0;
  if (!reader_) {
    filesStatted_ += 1;
    auto st = AgentImport::readable(path, cutoff_, counts_);
    if (!st) {
      nextFile();
      return kOpenCost;
    }
    size = st->size;
  } else {
    size = reader_->end;
  }
  auto [read, cost] = chunk(writer, path, size, want, AgentNeeds::claude);
  if (!read) {
    counts_.add("bad_files", 1);
    nextFile();
    return cost;
  }
  imp_.claudeChunk(writer, counts_, cutoff_, cache_, path, read->chunk);
  if (!read->chunk.more) nextFile();
  return cost + read->chunk.bytes;
}

int64_t AgentImportPass::codexMeta(int64_t want) {
  if (metaIndex_ < files_.size()) {
    const std::string path = files_[metaIndex_];
    int64_t charge = 0;
    if (!reader_) {
      filesStatted_ += 1;
      auto st = AgentImport::readable(path, cutoff_, counts_);
      if (!st) {
        metaIndex_ += 1;
        return kOpenCost;
      }
      if (metas_) {
        if (auto found = metas_->lookup(path, st->identity)) {
          codex_.push_back({path, *st, found->meta, found->why});
          metaHits_ += 1;
          metaIndex_ += 1;
          return kOpenCost;
        }
      }
      codex_.push_back({path, *st, std::nullopt, std::nullopt});
      AgentLineReader r(path, st->size);
      r.keepTail = true;
      r.keepNewline = true;
      r.cap = std::max<int64_t>(1, cap_);
      r.done = st->size < 1;
      reader_ = std::move(r);
      charge = kOpenCost;
    }
    auto [got, bytes] = piece(std::min(want, kCodexHeadSlice));
    if (got) headerBytes_ += bytes;
    if (deferred_) return charge + bytes;
    std::optional<std::string> first;
    if (got) {
      if (!got->lines.empty()) {
        first = std::string(got->lines.front().line);
      } else if (!reader_ || reader_->done) {
        first = std::string();
      } else {
        return charge + bytes;  // the first line is not complete yet
      }
    }
    auto meta =
        AgentRecords::codexMeta(first ? std::optional<std::string_view>(*first) : std::nullopt);
    codex_.back().meta = meta.meta;
    codex_.back().why = meta.why;
    if (first && metas_) metas_->set(path, {codex_.back().stat.identity, meta.meta, meta.why});
    reader_.reset();
    metaIndex_ += 1;
    return charge + bytes;
  }
  if (metas_) {
    std::set<std::string> paths;
    for (const auto& f : codex_) paths.insert(f.path);
    metas_->retain(paths);
  }
  std::vector<std::pair<std::string, std::optional<engine::PyJSONObject>>> pairs;
  for (const auto& f : codex_) pairs.push_back({f.path, f.meta});
  skip_ =
      AgentRecords::codexSkipIDs(pairs, imp_.sources.codexImports, imp_.store->clock().timeZone());
  files_.clear();
  for (const auto& f : codex_) files_.push_back(f.path);
  index_ = 0;
  reader_.reset();
  metaFound_ = true;
  return 0;
}

int64_t AgentImportPass::codexStep(const engine::EngineWriter& writer, int64_t want) {
  if (!opened_) {
    auto [lists, cost] = walk({{AgentWalk::Kind::codex, imp_.sources.codexSessions}}, want);
    if (!lists) return cost;
    files_ = (*lists)[0];
    index_ = 0;
    reader_.reset();
    codexFrom_ = files_.size();
    opened_ = true;
    codex_.clear();
    metaIndex_ = 0;
    metaFound_ = false;
    return cost;
  }
  if (!metaFound_) return codexMeta(want);
  if (index_ >= codex_.size()) {
    nextPhase();
    return 0;
  }
  const AgentImport::CodexFile file = codex_[index_];
  auto [read, cost] = chunk(writer, file.path, file.stat.size, want, AgentNeeds::codex);
  if (!read) {
    counts_.add("bad_files", 1);
    nextFile();
    return cost;
  }
  engine::PyJSONObject meta = file.meta.value_or(engine::PyJSONObject{});
  int64_t badBefore = counts_["bad_lines"].value_or(0);
  if (file.why && read->chunk.before == 0 && !read->chunk.lines.empty()) counts_.bad(*file.why, 1);
  const engine::PyJSON* idValue = meta.find("id");
  std::optional<std::string> sid;
  if (idValue && idValue->stringValue() && !idValue->stringValue()->empty())
    sid = *idValue->stringValue();
  const engine::PyJSON* cwdValue = meta.find("cwd");
  std::optional<std::string> cwd;
  if (cwdValue && cwdValue->stringValue()) cwd = *cwdValue->stringValue();
  const engine::PyJSON* source = meta.find("source");
  const engine::PyJSON* originator = meta.find("originator");
  std::string origin = originator && originator->stringValue() ? *originator->stringValue() : "";
  bool imported = sid && source && source->stringValue() && *source->stringValue() != "exec" &&
                  *source->stringValue() != "mcp" && !skip_.count(*sid) &&
                  origin.find("exec") == std::string::npos;
  int64_t n = read->chunk.before;
  for (std::string_view line : read->chunk.lines) {
    n += 1;
    if (!imported) continue;
    try {
      imp_.codexLine(writer, counts_, cutoff_, cache_, *sid, cwd, n, line);
    } catch (const AgentBadField&) {
      counts_.add("bad_field", 1);
      counts_.add("bad_lines", 1);
    }
  }
  if (!read->chunk.lines.empty()) seen_ = true;
  if (!read->chunk.more) counts_.add("codex_skipped_threads", !imported && seen_ ? 1 : 0);
  AgentStore::saveCursor(writer, file.path, "agent:codex", read->chunk.offset, n, read->chunk.size,
                         counts_["bad_lines"].value_or(0) - badBefore, imp_.store->now());
  if (!read->chunk.more) nextFile();
  return cost + read->chunk.bytes;
}

int64_t AgentImportPass::kiro(const engine::EngineWriter& writer, int64_t want) {
  if (!imp_.sources.kiroSessions) {
    nextPhase();
    return 0;
  }
  if (!opened_) {
    files_ = AgentFiles::kiro(*imp_.sources.kiroSessions);
    index_ = 0;
    reader_.reset();
    codexFrom_ = files_.size();
    opened_ = true;
    return kOpenCost;
  }
  if (index_ >= files_.size()) {
    nextPhase();
    return 0;
  }
  const std::string path = files_[index_];
  int64_t charge = 0;
  if (!reader_) {
    filesStatted_ += 1;
    auto st = AgentImport::readable(path, cutoff_, counts_);
    if (!st) {
      nextFile();
      return kOpenCost;
    }
    auto stored = AgentStore::storedKiro(writer, path);
    int64_t prev = 0;
    if (stored) {
      if (stored->size && *stored->size == st->size) {
        nextFile();
        return kOpenCost;
      }
      prev = stored->lines;
    }
    kiroFile_ = KiroFile{st->size, AgentRecords::kiroSession(path), prev,
                         counts_["bad_lines"].value_or(0), std::nullopt};
    AgentLineReader r(path, st->size);
    r.keepTail = true;
    r.cap = std::max<int64_t>(1, cap_);
    r.needs = AgentNeeds::kiro;
    r.done = st->size < 1;
    reader_ = std::move(r);
    charge = kOpenCost;
  }
  auto [got, bytes] = piece(want);
  if (!got || !kiroFile_) {
    counts_.add("bad_files", 1);
    nextFile();
    return charge;
  }
  for (const auto& l : got->lines) {
    bool counted = kiroFile_->prev < l.n;
    try {
      if (l.n == 1) {
        kiroFile_->session = imp_.kiroMeta(writer, counts_, counted, kiroFile_->sid, l.line);
      } else if (kiroFile_->session) {
        imp_.kiroLine(writer, counts_, counted, cutoff_, cache_, kiroFile_->sid,
                      kiroFile_->session->project, l.n, l.line);
      }
    } catch (const AgentBadField&) {
      if (counted) {
        counts_.add("bad_field", 1);
        counts_.add("bad_lines", 1);
      }
    }
  }
  if (!reader_ || reader_->done) {
    if (kiroFile_->session && kiroFile_->session->titled) {
      AgentStore::retitle(writer, AgentTool::kiro, kiroFile_->sid);
    }
    AgentStore::saveCursor(writer, path, "agent:kiro", kiroFile_->size, reader_ ? reader_->line : 0,
                           kiroFile_->size, counts_["bad_lines"].value_or(0) - kiroFile_->bad0,
                           imp_.store->now());
    nextFile();
  }
  return charge + bytes;
}

int64_t AgentImportPass::openBackfill(const engine::EngineWriter& writer,
                                      const engine::MetaKey& flag, bool withCodex, int64_t want) {
  if (!walks_) {
    auto done = writer.metaGet(flag);
    if (done && !done->isEmpty()) {
      nextPhase();
      return 0;
    }
  }
  std::vector<std::pair<AgentWalk::Kind, std::string>> roots;
  for (const std::string& r : imp_.sources.claudeRoots())
    roots.push_back({AgentWalk::Kind::claude, r});
  if (withCodex) roots.push_back({AgentWalk::Kind::codex, imp_.sources.codexSessions});
  auto [lists, cost] = walk(roots, want);
  if (!lists) return cost;
  std::vector<std::string> codex;
  if (withCodex) {
    codex = std::move(lists->back());
    lists->pop_back();
  }
  files_ = AgentSessionSources::claudeFiles(*lists);
  codexFrom_ = files_.size();
  files_.insert(files_.end(), codex.begin(), codex.end());
  index_ = 0;
  reader_.reset();
  opened_ = true;
  return cost;
}

std::optional<AgentImportPass::WindowRead> AgentImportPass::window(double cutoff, int64_t want,
                                                                   AgentNeedsFn claudeNeeds,
                                                                   AgentNeedsFn codexNeeds) {
  const std::string path = files_[index_];
  const bool codex = index_ >= codexFrom_;
  int64_t charge = 0;
  if (!reader_) {
    // A file that vanished, is not regular or is older than the cutoff is passed over
    // without being counted.
    AgentImportStats uncounted;
    auto st = AgentImport::readable(path, cutoff, uncounted);
    if (!st) {
      nextFile();
      return std::nullopt;
    }
    meta_ = engine::PyJSONObject{};
    AgentLineReader r(path, st->size);
    r.keepTail = true;
    r.keepNewline = true;
    r.cap = std::max<int64_t>(1, cap_);
    r.needs = codex ? codexNeeds : claudeNeeds;
    r.done = st->size < 1;
    reader_ = std::move(r);
    charge = kOpenCost;
  }
  auto [got, bytes] = piece(want);
  if (!got) {
    nextFile();
    return std::nullopt;
  }
  if (codex && !got->lines.empty() && got->lines.front().n == 1) {
    meta_ = AgentRecords::codexMeta(got->lines.front().line).meta.value_or(engine::PyJSONObject{});
  }
  if (!reader_ || reader_->done) nextFile();
  return WindowRead{path, codex, std::move(*got), bytes + charge};
}

int64_t AgentImportPass::titles(const engine::EngineWriter& writer, int64_t want) {
  if (!opened_) {
    int64_t cost = openBackfill(writer, engine::MetaKey::sessionTitles(), false, want);
    if (opened_) named_.clear();
    return cost;
  }
  if (index_ >= files_.size()) {
    AgentImport::titleBackfillDone(writer, counts_, named_);
    named_.clear();
    nextPhase();
    return kOpenCost;
  }
  auto r = window(cutoff_, want, AgentNeeds::titles, AgentNeeds::codexReplies);
  if (!r) return kOpenCost;
  for (const auto& l : r->piece.lines) {
    std::string_view line = l.line;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    imp_.titleBackfillLine(writer, line, named_, quiet_);
  }
  return r->cost;
}

int64_t AgentImportPass::replies(const engine::EngineWriter& writer, int64_t want) {
  if (!opened_) return openBackfill(writer, engine::MetaKey::repliesBackfill(), true, want);
  if (index_ >= files_.size()) {
    writer.metaSet(engine::MetaKey::repliesBackfill(), "1");
    nextPhase();
    return 0;
  }
  auto r = window(cutoff_, want, AgentNeeds::claudeReplies, AgentNeeds::codexReplies);
  if (!r) return kOpenCost;
  for (const auto& [n, bytes] : r->piece.lines) {
    try {
      if (r->codex) {
        if (!AgentBytes::taskComplete().search(bytes)) continue;
        auto record = AgentRecords::record(bytes, quiet_);
        if (!record) continue;
        std::optional<std::string> sid, cwd;
        if (const engine::PyJSON* v = meta_.find("id"); v && v->stringValue())
          sid = *v->stringValue();
        if (const engine::PyJSON* v = meta_.find("cwd"); v && v->stringValue())
          cwd = *v->stringValue();
        engine::PyJSONObject payload = AgentMembers::object(*record, "payload");
        auto t = imp_.timestamp(*record);
        if (!AgentMembers::is(*record, "type", "event_msg") ||
            !AgentMembers::is(payload, "type", "task_complete") || !t || *t < cutoff_) {
          continue;
        }
        std::string text = AgentMembers::text(payload, "last_agent_message").value_or("");
        auto turn = AgentMembers::text(payload, "turn_id");
        AgentStore::reply(writer, counts_, AgentTool::codex, sid, cwd, t, text,
                          AgentImport::codexReplyMoment(sid, turn, n), *imp_.mask);
      } else {
        if (!AgentBytes::endTurn().search(bytes)) continue;
        auto record = AgentRecords::record(bytes, quiet_);
        if (!record) continue;
        auto t = imp_.timestamp(*record);
        if (t && *t >= cutoff_) imp_.claudeReply(writer, counts_, *record, r->file, n);
      }
    } catch (const AgentBadField&) {
      // A member of the wrong type costs only its line, uncounted.
    }
  }
  return r->cost;
}

int64_t AgentImportPass::bodies(const engine::EngineWriter& writer, int64_t want) {
  if (!opened_) {
    int64_t cost = openBackfill(writer, engine::MetaKey::replyBodies(), true, want);
    if (opened_) bodyCache_.clear();
    return cost;
  }
  if (index_ >= files_.size()) {
    writer.metaSet(engine::MetaKey::replyBodies(), "1");
    bodyCache_.clear();
    nextPhase();
    return 0;
  }
  auto r = window(cutoff_, want, AgentNeeds::claudeBodies, AgentNeeds::codexReplies);
  if (!r) return kOpenCost;
  for (const auto& [n, bytes] : r->piece.lines) {
    if (r->codex) {
      imp_.bodyBackfillCodex(writer, quiet_, meta_, n, bytes);
      continue;
    }
    try {
      imp_.backfillBody(writer, counts_, bodyCache_, quiet_, r->file, n, bytes, cutoff_);
    } catch (const AgentBadField&) {
      // A member of the wrong type costs only its line, uncounted.
    }
  }
  return r->cost;
}

int64_t AgentImportPass::images(const engine::EngineWriter& writer, int64_t want) {
  if (!opened_) return openBackfill(writer, engine::MetaKey::promptImages(), false, want);
  if (index_ >= files_.size()) {
    writer.metaSet(engine::MetaKey::promptImages(), "1");
    nextPhase();
    return 0;
  }
  const double imageCutoff = now_ - kImageSeconds;
  auto r = window(imageCutoff, want, AgentNeeds::images, AgentNeeds::codexReplies);
  if (!r) return kOpenCost;
  for (const auto& [n, bytes] : r->piece.lines) {
    imp_.imageBackfillLine(writer, counts_, quiet_, r->file, n, bytes, imageCutoff);
  }
  return r->cost;
}

AgentImportStats AgentImport::run(double now, int64_t budget, std::shared_ptr<AgentTailMemo> tails,
                                  std::shared_ptr<AgentMetaMemo> metas) const {
  AgentImportPass pass(*this, now, budget, std::move(tails), std::move(metas));
  while (pass.step()) {
  }
  return pass.counts();
}

AgentImportStats AgentSessionImporter::importSessions(engine::EngineStore& store,
                                                      std::optional<double> now) {
  AgentImport imp{sources, mask, &store};
  return imp.run(now ? *now : store.now(), sliceBytes, tails, metas);
}

void AgentSessionImporter::importSessions(engine::EngineStore& store, double now,
                                          IngestStats& stats) {
  AgentImportStats counts = importSessions(store, std::optional<double>(now));
  for (const auto& e : counts.entries()) stats.add(e.key, e.value);
}

std::unique_ptr<AgentSessionPass> AgentSessionImporter::sessionPass(engine::EngineStore& store,
                                                                    double now) {
  return std::make_unique<AgentImportPass>(AgentImport{sources, mask, &store}, now, sliceBytes,
                                           tails, metas);
}

}  // namespace tavrel::ingest
