#include "ingest/sends_settings.h"

namespace tavrel::ingest {

namespace SendSkips {

std::string_view rawValue(SendSkip skip) {
  switch (skip) {
    case SendSkip::notCleared:
      return "not_cleared";
    case SendSkip::unfocused:
      return "unfocused";
    case SendSkip::notTyped:
      return "not_typed";
    case SendSkip::noEcho:
      return "no_echo";
  }
  return "not_cleared";
}

std::optional<std::string_view> oracleName(SendSkip skip) {
  switch (skip) {
    case SendSkip::notCleared:
      return std::nullopt;
    case SendSkip::unfocused:
      return "unfocused";
    case SendSkip::notTyped:
      return "not typed";
    case SendSkip::noEcho:
      return "no echo";
  }
  return std::nullopt;
}

std::optional<SendSkip> fromRawValue(std::string_view raw) {
  for (SendSkip skip : allCases) {
    if (rawValue(skip) == raw) return skip;
  }
  return std::nullopt;
}

}  // namespace SendSkips

namespace SendFunnel {
const std::string_view sql =
    "SELECT json_extract(value, '$.bundle_id') AS app, COUNT(*) AS drafts, "
    "SUM(CASE WHEN json_extract(value, '$.verdict') <> 'not_cleared' THEN 1 ELSE 0 END) AS "
    "cleared, "
    "SUM(CASE WHEN json_extract(value, '$.verdict') = 'sent' THEN 1 ELSE 0 END) AS sent, "
    "SUM(CASE WHEN json_extract(value, '$.verdict') = 'unfocused' THEN 1 ELSE 0 END) AS unfocused, "
    "SUM(CASE WHEN json_extract(value, '$.verdict') = 'not_typed' THEN 1 ELSE 0 END) AS not_typed, "
    "SUM(CASE WHEN json_extract(value, '$.verdict') = 'no_echo' THEN 1 ELSE 0 END) AS no_echo "
    "FROM meta WHERE key >= 'send_funnel:' AND key < 'send_funnel;' "
    "AND json_extract(value, '$.t') >= ? "
    "GROUP BY json_extract(value, '$.bundle_id') ORDER BY drafts DESC, app";
}  // namespace SendFunnel

const std::set<std::string>& SendsFix::journalEvents() {
  static const std::set<std::string> events = {"field_cleared", "own_insert"};
  return events;
}

}  // namespace tavrel::ingest
