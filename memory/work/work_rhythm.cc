// The part-of-day rhythm of the kinds of tasks.
#include "memory/work/work_rhythm.h"

#include <array>

#include "memory/work/work_completion.h"
#include "memory/work/work_text.h"
#include "platform/text.h"
#include "store/work/work_items.h"

namespace tavrel::memory::WorkRhythm {

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = [] {
    std::vector<Kind> out;
    for (const WorkCompletion::Family& f : WorkCompletion::families()) {
      out.push_back({f.name, f.actionWords});
    }
    out.push_back({"write", {"write", "draft", "outline", "edit"}});
    out.push_back({"review", {"review", "read", "check", "audit"}});
    out.push_back({"call", {"call", "meet", "talk", "sync"}});
    out.push_back({"build", {"fix", "build", "implement", "code", "debug", "refactor"}});
    return out;
  }();
  return table;
}

int hour(int64_t moment, const platform::ZoneCalendar& calendar) {
  std::string h = calendar.format(moment, "H");
  int out = 0;
  for (char c : h) {
    if (c < '0' || c > '9') return 0;
    out = out * 10 + (c - '0');
  }
  return out;
}

store::WorkPartOfDay part(int64_t moment, const platform::ZoneCalendar& calendar) {
  int h = hour(moment, calendar);
  if (h >= 5 && h <= 11) return store::WorkPartOfDay::morning;
  if (h >= 12 && h <= 16) return store::WorkPartOfDay::afternoon;
  return store::WorkPartOfDay::evening;
}

std::optional<std::string> kind(std::string_view title) {
  std::vector<std::string> words;
  std::string piece;
  for (const std::string& c : WorkText::characters(platform::lowercased(title)).chars) {
    if (WorkText::isLetter(c)) {
      piece += c;
    } else if (!piece.empty()) {
      words.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) words.push_back(std::move(piece));
  for (const Kind& k : kinds()) {
    for (const std::string& w : words) {
      if (k.verbs.count(w)) return k.name;
    }
  }
  return std::nullopt;
}

std::map<std::string, Opinion> learn(const std::vector<Finished>& finished,
                                     const platform::ZoneCalendar& calendar) {
  // Counts of morning, afternoon and evening per kind.
  std::map<std::string, std::array<int64_t, 3>> counts;
  for (const Finished& f : finished) {
    auto k = kind(f.title);
    if (!k) continue;
    auto& c = counts.try_emplace(*k, std::array<int64_t, 3>{0, 0, 0}).first->second;
    ++c[static_cast<size_t>(part(f.at, calendar))];
  }
  std::map<std::string, Opinion> out;
  for (const auto& [name, c] : counts) {
    Opinion o;
    o.kind = name;
    o.completions = c[0] + c[1] + c[2];
    size_t busiest = 0;
    if (c[1] > c[busiest]) busiest = 1;
    if (c[2] > c[busiest]) busiest = 2;
    o.busiest = static_cast<store::WorkPartOfDay>(busiest);
    o.busiestCount = c[busiest];
    bool clear =
        o.completions >= minimumCompletions &&
        static_cast<double>(o.busiestCount) / static_cast<double>(o.completions) >= majority;
    o.part = clear ? o.busiest : store::WorkPartOfDay::any;
    out.emplace(name, o);
  }
  return out;
}

Outcome refresh(store::TavrelStore& store, int64_t now, const platform::ZoneCalendar& calendar,
                bool write) {
  std::vector<Finished> finished;
  for (const store::FinishedWork& f :
       store::finishedWork(store, now - int64_t{lookbackDays} * 86'400'000)) {
    finished.push_back({f.title, f.at});
  }
  std::map<std::string, Opinion> opinions = learn(finished, calendar);
  std::map<int64_t, store::WorkPartOfDay> changes;
  for (const store::OpenWorkTitle& open : store::openWorkTitles(store)) {
    auto k = kind(open.title);
    if (!k) continue;
    auto found = opinions.find(*k);
    store::WorkPartOfDay next =
        found == opinions.end() ? store::WorkPartOfDay::any : found->second.part;
    if (open.partOfDay != next) changes[open.id] = next;
  }
  Outcome out;
  out.kinds = static_cast<int64_t>(opinions.size());
  for (const auto& [name, o] : opinions) {
    if (o.part != store::WorkPartOfDay::any) ++out.opinions;
  }
  out.updated = static_cast<int64_t>(changes.size());
  if (write && !changes.empty()) out.updated = store::setPartOfDay(store, changes);
  out.byKind = std::move(opinions);
  return out;
}

}  // namespace tavrel::memory::WorkRhythm
