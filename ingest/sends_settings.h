// The settings and verdicts of the sent-message derivation.
//
// SendSkip: why a cleared field was not counted as sent; its stored text (the send funnel's
// verdict) and its name for the decision oracle (the skip counter's name).
// SendFunnel: one meta row per judged cleared field, key "send_funnel:<snapshot>:field:<n>",
// value a canonical JSON object with "t", "snapshot", "bundle_id", "verdict" ("sent" or a
// SendSkip text), "src" and the finding's details. Rows older than the newest capture time
// less `keep` are pruned by the same derivation; `sql` is the report over them.
// SendsFix: the host's fingerprint key; its presence makes the derivation also read the
// journal's cleared-field and own-insert events, which the run import then keeps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::ingest {

enum class SendSkip { notCleared, unfocused, notTyped, noEcho };

namespace SendSkips {
inline constexpr std::array<SendSkip, 4> allCases = {SendSkip::notCleared, SendSkip::unfocused,
                                                     SendSkip::notTyped, SendSkip::noEcho};
// "not_cleared", "unfocused", "not_typed", "no_echo".
std::string_view rawValue(SendSkip skip);
// Nothing for notCleared; "unfocused", "not typed", "no echo" for the others.
std::optional<std::string_view> oracleName(SendSkip skip);
// Exactly one of the four raw texts; nothing otherwise.
std::optional<SendSkip> fromRawValue(std::string_view raw);
}  // namespace SendSkips

namespace SendFunnel {
// 30 days, in seconds.
inline constexpr double keep = 2592000.0;
// Per app since the time bound to the one parameter: app, drafts, cleared, sent, unfocused,
// not_typed, no_echo; most drafts first, then by app.
extern const std::string_view sql;
}  // namespace SendFunnel

struct SendsFix {
  std::vector<uint8_t> key;

  static constexpr double echoS = 30.0;
  static constexpr double settleS = 30.0;
  static constexpr double returnS = 600.0;
  static constexpr int64_t maxTries = 50000;
  // "field_cleared", "own_insert".
  static const std::set<std::string>& journalEvents();

  friend bool operator==(const SendsFix&, const SendsFix&) = default;
};

}  // namespace tavrel::ingest
