#include "store/work/work_order.h"

#include <algorithm>
#include <array>

#include "store/work/work_day.h"

namespace tavrel::store::WorkOrder {

namespace {

// The sort key of a placed item: compared element by element, a prefix first.
struct Key {
  std::array<int64_t, 5> v{};
  size_t size = 0;
  Key(std::initializer_list<int64_t> values) {
    for (int64_t x : values) v[size++] = x;
  }
  bool operator<(const Key& o) const {
    return std::lexicographical_compare(v.begin(), v.begin() + size, o.v.begin(),
                                        o.v.begin() + o.size);
  }
};

struct Placed {
  int64_t id;
  Reason reason;
  Key key;
};

Placed place(const Input& in, const Context& c) {
  const int64_t s = c.previousRightNowID == in.id ? 0 : 1;
  const auto placed = [&](Rank rank, Key key) {
    Reason r;
    r.rank = rank;
    return Placed{in.id, r, key};
  };
  if (in.state == WorkState::waiting) {
    return placed(Rank::someoneElse, {12, 1, -in.touchedAt, in.id});
  }
  if (in.state == WorkState::doing) return placed(Rank::started, {1, s, -in.touchedAt, in.id});

  const std::optional<int64_t> planPlace =
      (in.scheduledFor == c.today && in.dayRank) ? in.dayRank : std::nullopt;
  const auto planned = [&] {
    Placed p = placed(Rank::planned, {3, s, *planPlace, in.id});
    p.reason.planPlace = *planPlace + 1;
    return p;
  };
  const auto withDue = [&](Rank rank, Key key) {
    Placed p = placed(rank, key);
    p.reason.dueAt = in.dueAt;
    return p;
  };
  if (in.dueAt) {
    const int64_t due = *in.dueAt;
    const bool dueSoon = c.now < due && due <= c.now + Limits::dueSoonMs;
    const bool recentlyLate = due <= c.now && c.now - due < Limits::recentlyLateMs;
    if (dueSoon || recentlyLate) {
      if (planPlace) return planned();
      const int64_t t0 = dueSoon ? 1 : 0, t1 = dueSoon ? due : -due;
      const bool cameUp = c.deadlinesRiseAbovePlan &&
                          (!c.arrangedAt ||
                           *c.arrangedAt < std::max(in.createdAt, due - Limits::dueSoonMs));
      return cameUp ? withDue(Rank::cameUp, {2, s, t0, t1, in.id})
                    : withDue(Rank::dueNow, {4, s, t0, t1, in.id});
    }
    if (due <= c.now) {  // late by the recently-late window or more
      if (planPlace) return planned();
      return withDue(Rank::overdue, {6, s, -due, in.id});
    }
    if (planPlace) return planned();
    if (due <= c.endOfDay) return withDue(Rank::dueToday, {5, s, due, in.id});
  } else if (planPlace) {
    return planned();
  }
  if (in.scheduledFor == c.today) return placed(Rank::onToday, {7, s, in.createdAt, in.id});
  if (in.waitingOnYou) {
    if (in.dueAt) return withDue(Rank::dueLater, {9, 1, *in.dueAt, in.id});
    Placed p = placed(Rank::waitingOnYou, {8, s, in.createdAt, in.id});
    p.reason.who = in.who;
    return p;
  }
  if (in.dueAt) return withDue(Rank::dueLater, {9, 1, *in.dueAt, in.id});
  if (in.partOfDay && *in.partOfDay == c.part) {
    Placed p = placed(Rank::usualTime, {10, 1, -in.createdAt, in.id});
    p.reason.part = in.partOfDay;
    return p;
  }
  return placed(Rank::onTheList, {11, 1, -in.createdAt, in.id});
}

bool isOpen(const Input& in, const Context& c) {
  switch (in.state) {
    case WorkState::doing:
      return true;
    case WorkState::queued:
    case WorkState::waiting:
      if (in.snoozedUntil && c.now < *in.snoozedUntil) return false;
      if (in.scheduledFor && c.today < *in.scheduledFor) return false;
      return true;
    default:
      return false;
  }
}

std::optional<int64_t> nextChangeAt(const std::vector<const Input*>& known, const Context& c) {
  std::optional<int64_t> best;
  const auto consider = [&](int64_t at) {
    if (at > c.now && (!best || at < *best)) best = at;
  };
  consider(c.endOfDay);
  if (c.nextPartAt) consider(*c.nextPartAt);
  const std::optional<std::string> tomorrow = dayAfter(c.today);
  for (const Input* in : known) {
    if (in->dueAt) {
      consider(*in->dueAt - Limits::dueSoonMs);
      consider(*in->dueAt);
      consider(*in->dueAt + Limits::recentlyLateMs);
    }
    if (in->snoozedUntil) consider(*in->snoozedUntil);
    if (in->scheduledFor && tomorrow && *in->scheduledFor == *tomorrow) consider(c.endOfDay + 1);
  }
  return best;
}

}  // namespace

std::optional<Input> Input::from(const WorkItemRecord& record, bool waitingOnYou,
                                 std::optional<std::string> who) {
  if (!record.id) return std::nullopt;
  Input in;
  in.id = *record.id;
  in.state = record.state;
  in.createdAt = record.createdAt;
  in.touchedAt = record.touchedAt;
  in.dueAt = record.dueAt;
  in.scheduledFor = record.scheduledFor;
  in.dayRank = record.dayRank;
  in.snoozedUntil = record.snoozedUntil;
  in.partOfDay = record.partOfDay;
  in.waitingOnYou = waitingOnYou;
  in.who = std::move(who);
  return in;
}

Result order(const std::vector<Input>& inputs, const Context& context) {
  std::vector<const Input*> known;
  known.reserve(inputs.size());
  for (const Input& in : inputs) {
    if (in.id > 0) known.push_back(&in);
  }
  std::vector<Placed> placed;
  placed.reserve(known.size());
  for (const Input* in : known) {
    if (isOpen(*in, context)) placed.push_back(place(*in, context));
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.key < b.key; });
  Result result;
  result.rows.reserve(placed.size());
  for (Placed& p : placed) result.rows.push_back({p.id, std::move(p.reason)});
  if (!result.rows.empty() && qualifiesForRightNow(result.rows.front().reason.rank)) {
    result.rightNow = result.rows.front();
  }
  result.nextChangeAt = nextChangeAt(known, context);
  return result;
}

}  // namespace tavrel::store::WorkOrder
