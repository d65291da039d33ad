// The context writer's pass: completion evidence first, then context rows and trimming.
#include "memory/work/work_context_writer.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "memory/work/work_completion.h"
#include "memory/work/work_limits.h"
#include "platform/text.h"
#include "store/work/work_cards.h"
#include "store/work/work_completions.h"
#include "store/work/work_context.h"
#include "store/work/work_items.h"
#include "store/work/work_keys.h"
#include "store/work/work_party.h"
#include "store/work/work_state.h"

namespace tavrel::memory {

namespace {

constexpr std::string_view kNameRefusals[] = {"[", "]", "\u2039", "\u203A", "<", ">", "@"};
constexpr std::string_view kWindowFieldSeparator = " \n ";

// The matches of one task by snapshot, in the order the snapshots were first seen; a later
// match of the same snapshot replaces the held one only when strictly more confident.
struct TaskCandidates {
  std::vector<std::pair<int64_t, WorkContextMatcher::Match>> bySnapshot;

  void offer(WorkContextMatcher::Match m) {
    for (auto& [snapshot, held] : bySnapshot) {
      if (snapshot == m.snapshotID) {
        if (m.confidence > held.confidence) held = std::move(m);
        return;
      }
    }
    int64_t snapshot = m.snapshotID;
    bySnapshot.emplace_back(snapshot, std::move(m));
  }
};

// Candidates of every task, visited in the store's order of the tasks.
struct Candidates {
  std::vector<int64_t> order;
  std::unordered_map<int64_t, TaskCandidates> byTask;

  void offer(WorkContextMatcher::Match m) {
    auto [it, fresh] = byTask.try_emplace(m.workItemID);
    if (fresh) order.push_back(m.workItemID);
    it->second.offer(std::move(m));
  }
};

}  // namespace

namespace WorkContextTargets {

std::optional<std::string> usableName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string trimmed = platform::trimmed(*name, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  for (std::string_view refused : kNameRefusals) {
    if (trimmed.find(refused) != std::string::npos) return std::nullopt;
  }
  bool hasLetter = false;
  for (char32_t c : platform::codePoints(trimmed))
    hasLetter = hasLetter || platform::isAlphabetic(c);
  if (!hasLetter || WorkContextMatcher::names(trimmed).empty()) return std::nullopt;
  return trimmed;
}

std::vector<WorkContextMatcher::Target> named(const std::vector<store::WorkItemRecord>& items,
                                              store::TavrelStore& store) {
  std::vector<int64_t> ids;
  for (const auto& item : items) {
    if (item.id) ids.push_back(*item.id);
  }
  if (ids.empty()) return {};
  std::map<int64_t, std::optional<std::string>> counterparts;
  for (const auto& source : store::workPartySources(store, ids)) {
    if (source.counterpart) counterparts[source.itemID] = usableName(source.counterpart);
  }
  auto origins = store::workOrigins(store, ids);
  auto projects = store::workTaskProjects(store, ids);
  std::vector<WorkContextMatcher::Target> out;
  for (const auto& item : items) {
    if (!item.id) continue;
    WorkContextMatcher::Target t;
    t.workItemID = *item.id;
    t.title = item.title;
    if (auto c = counterparts.find(*item.id); c != counterparts.end() && c->second) {
      t.counterpart = c->second;
    } else if (auto o = origins.find(*item.id); o != origins.end()) {
      t.counterpart = usableName(o->second.who);
    }
    if (auto p = projects.find(*item.id); p != projects.end()) t.project = p->second;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace WorkContextTargets

WorkContextWriter::Outcome WorkContextWriter::run(
    const std::vector<store::SnapshotRecord>& snapshots, int64_t now) {
  Outcome outcome;
  if (snapshots.empty()) return outcome;

  // 1. The open tasks, at most one pass's worth, in the store's order.
  store::WorkQuery query;
  query.states = {store::WorkState::queued, store::WorkState::doing, store::WorkState::waiting};
  query.limit = WorkLimits::targetsPerPass;
  std::vector<store::WorkItemRecord> items = store::workItems(store_, query);
  outcome.itemsRead = static_cast<int64_t>(items.size());
  if (items.empty()) return outcome;

  // 2. What the steps below compare: touch and capture times, and the two target lists.
  std::unordered_map<int64_t, int64_t> touched;
  std::unordered_map<int64_t, std::string> titles;
  std::vector<WorkContextMatcher::Target> plain;
  for (const auto& item : items) {
    if (!item.id) continue;
    touched[*item.id] = item.touchedAt;
    titles[*item.id] = item.title;
    plain.push_back({*item.id, item.title, std::nullopt, std::nullopt});
  }
  if (plain.empty()) return outcome;
  std::unordered_map<int64_t, int64_t> captured;
  for (const auto& s : snapshots) {
    if (s.id) captured[*s.id] = s.capturedAt;
  }
  std::vector<WorkContextMatcher::Target> namedTargets = WorkContextTargets::named(items, store_);

  // 3. Match every window against both lists. The writer does not know the window's class,
  // so every match is of kind file, page or document.
  Candidates completion, context;
  std::unordered_map<int64_t, std::string> windowTexts;
  for (const auto& s : snapshots) {
    if (!s.id) continue;
    WorkContextMatcher::Window window{*s.id,          s.appBundleID, s.windowTitle, s.url,
                                      s.documentPath, s.text,        false,         false};
    for (auto& m : WorkContextMatcher::matches(window, plain)) {
      if (m.confidence >= WorkLimits::confidenceFloor) completion.offer(std::move(m));
    }
    for (auto& m : WorkContextMatcher::matches(window, namedTargets)) {
      if (m.confidence >= WorkLimits::confidenceFloor) context.offer(std::move(m));
    }
    std::vector<std::string_view> fields;
    if (s.windowTitle) fields.push_back(*s.windowTitle);
    if (s.url) fields.push_back(*s.url);
    fields.push_back(s.text);
    windowTexts.try_emplace(*s.id, platform::join(fields, kWindowFieldSeparator));
  }

  // 4. Completion evidence, by the plain targets only (never by counterpart or project).
  for (int64_t task : completion.order) {
    const std::string& title = titles[task];
    std::optional<store::WorkCompletionRecord> last = store::lastCompletion(store_, task);
    std::optional<int64_t> word = store::lastPersonWord(store_, task);
    if (word && now - *word < WorkLimits::notYetQuietMs) {
      std::optional<int64_t> reopen = store::lastPersonReopen(store_, task);
      if (!reopen || *reopen < *word) continue;
    }
    std::optional<WorkCompletion::Proposal> best;
    for (const auto& [snapshot, m] : completion.byTask[task].bySnapshot) {
      auto touchedAt = touched.find(task);
      auto capturedAt = captured.find(snapshot);
      if (touchedAt == touched.end() || capturedAt == captured.end()) continue;
      if (!(touchedAt->second < capturedAt->second)) continue;
      if (word && !(*word < capturedAt->second)) continue;
      auto text = windowTexts.find(snapshot);
      auto p = WorkCompletion::propose(title, task, snapshot,
                                       text == windowTexts.end() ? "" : text->second, m);
      if (p && (!best || p->confidence > best->confidence)) best = std::move(p);
    }
    if (!best) continue;
    if (last && last->snapshotID && *last->snapshotID == best->snapshotID) continue;
    store::WorkEvidenceDraft draft;
    draft.workItemID = task;
    draft.evidenceClass = store::WorkEvidenceClass::screenArtifact;
    draft.evidenceRef = "snapshot:" + std::to_string(best->snapshotID);
    if (auto at = captured.find(best->snapshotID); at != captured.end()) {
      draft.evidenceAt = at->second;
    }
    draft.snapshotID = best->snapshotID;
    draft.rule = std::string(enumText(best->rule));
    draft.why = best->why;
    draft.at = now;
    if (store::recordEvidence(store_, draft)) ++outcome.evidenceRecorded;
  }

  // 5. Context rows of every rule, then the deck trimmed.
  for (int64_t task : context.order) {
    for (const auto& [snapshot, m] : context.byTask[task].bySnapshot) {
      store::WorkContextRecord row;
      row.workItemID = task;
      row.snapshotID = snapshot;
      row.kind = std::string(enumText(m.kind));
      row.why = m.why;
      row.rule = std::string(enumText(m.rule));
      row.confidence = m.confidence;
      row.pinned = false;
      row.addedAt = now;
      store::attachWorkContext(store_, row);
      ++outcome.attached;
      ++outcome.attachedByRule[row.rule];
    }
    outcome.trimmed += store::trimWorkContext(store_, task, WorkLimits::deck);
  }
  return outcome;
}

}  // namespace tavrel::memory
