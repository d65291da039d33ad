#include "memory/pipeline/chronicle_reader.h"

#include <algorithm>

#include "llm/json_value.h"
#include "memory/digest/digest_output.h"
#include "memory/period_calendar.h"
#include "store/memory/chronicle.h"

namespace tavrel::memory {

bool isWritten(const store::ChronicleRecord& row) {
  return row.state != store::ChronicleState::deleted && !row.summaryMD.empty();
}

std::vector<int64_t> chronicleSourceIDs(std::string_view text) {
  std::optional<llm::JSONValue> value = llm::JSONValue::parse(text);
  if (!value || !value->arrayValue()) return {};
  std::vector<int64_t> ids;
  ids.reserve(value->arrayValue()->size());
  for (const llm::JSONValue& element : *value->arrayValue()) {
    std::optional<double> d = element.doubleValue();
    std::optional<int64_t> i = element.intValue();
    if (!d || !i || static_cast<double>(*i) != *d) return {};
    ids.push_back(*i);
  }
  return ids;
}

std::optional<ChronicleLevel> chronicleChildLevel(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return std::nullopt;
    case ChronicleLevel::day:
      return ChronicleLevel::hour;
    case ChronicleLevel::week:
    case ChronicleLevel::month:
      return ChronicleLevel::day;
    case ChronicleLevel::year:
      return ChronicleLevel::month;
  }
  return std::nullopt;
}

std::optional<ChronicleView> ChronicleReader::get(ChronicleLevel level, int64_t date,
                                                  std::string_view timeZone,
                                                  bool includingUnwritten) const {
  const Period period = PeriodCalendar(timeZone).period(level, date);
  std::optional<store::ChronicleRecord> row = store::chronicle(*store_, level, period.start);
  if (!row) return std::nullopt;
  if (!includingUnwritten && !isWritten(*row)) return std::nullopt;
  return view(*row);
}

std::vector<ChronicleView> ChronicleReader::children(ChronicleLevel of, int64_t date,
                                                     std::string_view timeZone) const {
  std::optional<ChronicleLevel> child = chronicleChildLevel(of);
  if (!child) return {};
  const Period period = PeriodCalendar(timeZone).period(of, date);
  return list(*child, period.start, period.end);
}

std::vector<ChronicleView> ChronicleReader::list(ChronicleLevel level, int64_t from,
                                                 int64_t to) const {
  std::vector<ChronicleView> views;
  for (const store::ChronicleRecord& row : store::chronicleRows(*store_, level, from, to)) {
    if (isWritten(row)) views.push_back(view(row));
  }
  return views;
}

ChronicleView ChronicleReader::view(const store::ChronicleRecord& row) const {
  ChronicleView v{.id = row.id.value_or(0),
                  .level = row.level,
                  .periodStart = row.periodStart,
                  .periodEnd = row.periodEnd,
                  .summaryMD = row.summaryMD,
                  .topics = MemoryJSON::strings(row.topicsJSON),
                  .sourceIDs = chronicleSourceIDs(row.sourceIDs),
                  .sourceSessionIDs = {},
                  .model = row.model,
                  .builtAt = row.builtAt,
                  .state = row.state,
                  .provenance = row.provenance};
  // Walk down one level at a time until the ids are an hour's sources: session ids.
  std::vector<int64_t> ids = v.sourceIDs;
  for (ChronicleLevel level = row.level; level != ChronicleLevel::hour && !ids.empty();) {
    std::vector<int64_t> next;
    for (const store::ChronicleRecord& below : store::chronicleByIDs(*store_, ids)) {
      std::vector<int64_t> sources = chronicleSourceIDs(below.sourceIDs);
      next.insert(next.end(), sources.begin(), sources.end());
    }
    ids = std::move(next);
    level = chronicleChildLevel(level).value_or(ChronicleLevel::hour);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  v.sourceSessionIDs = std::move(ids);
  return v;
}

}  // namespace tavrel::memory
