// The day list after the person's answer to the morning proposal.
#include "memory/work/work_day_change.h"

#include <set>

namespace tavrel::memory {

WorkDayChange WorkDayChange::from(const WorkSay::Reading& reading,
                                  const std::vector<int64_t>& proposal,
                                  const std::vector<WorkSay::Task>& tasks,
                                  const privacy::Masker& masker) {
  std::set<int64_t> open;
  for (const WorkSay::Task& t : tasks) {
    if (WorkSay::isOpenState(t.state)) open.insert(t.id);
  }
  WorkDayChange out;
  std::set<int64_t> handled, named;
  std::vector<store::WorkPlanEntry> candidates;
  std::optional<int64_t> first;
  for (const WorkSay::Command& c : reading.commands) {
    bool isTask = c.target.kind == WorkSay::Target::Kind::task && open.count(c.target.id);
    int64_t id = c.target.id;
    auto moveTo = [&](std::vector<int64_t>& list) {
      if (isTask && !handled.count(id)) {
        list.push_back(id);
        handled.insert(id);
      }
    };
    auto nameForToday = [&] {
      if (isTask && !named.count(id)) {
        candidates.push_back(store::WorkPlanEntry::item(id));
        named.insert(id);
      }
    };
    switch (c.verb) {
      case WorkVerb::done:
        moveTo(out.done);
        break;
      case WorkVerb::tomorrow:
        moveTo(out.tomorrow);
        break;
      case WorkVerb::drop:
        moveTo(out.dropped);
        break;
      case WorkVerb::nextWeek:
        moveTo(out.nextWeek);
        break;
      case WorkVerb::notATask:
        moveTo(out.notATask);
        break;
      case WorkVerb::today:
        nameForToday();
        break;
      case WorkVerb::first:
        if (!first && isTask) {
          first = id;
          named.insert(id);
        } else {
          nameForToday();
        }
        break;
      case WorkVerb::add:
        if (c.day && *c.day != WorkVerb::today) break;
        if (c.target.kind == WorkSay::Target::Kind::newTitle) {
          std::string masked = masker.mask(c.target.title).text;
          if (!masked.empty()) candidates.push_back(store::WorkPlanEntry::added(masked));
        } else {
          nameForToday();
        }
        break;
      default:
        break;
    }
  }
  std::set<int64_t> inToday;
  auto addItem = [&](int64_t id) {
    if (handled.count(id) || inToday.count(id)) return;
    out.today.push_back(store::WorkPlanEntry::item(id));
    inToday.insert(id);
  };
  if (first) addItem(*first);
  for (const store::WorkPlanEntry& e : candidates) {
    if (const auto* item = std::get_if<store::WorkPlanEntry::Item>(&e.value)) {
      addItem(item->id);
    } else {
      out.today.push_back(e);
    }
  }
  for (int64_t id : proposal) {
    if (open.count(id)) addItem(id);
  }
  for (const WorkSay::Open& o : reading.open) out.notApplied.push_back(o.clause);
  for (const store::WorkPlanEntry& e : out.today) {
    if (const auto* item = std::get_if<store::WorkPlanEntry::Item>(&e.value)) {
      out.start = item->id;
      break;
    }
  }
  return out;
}

}  // namespace tavrel::memory
