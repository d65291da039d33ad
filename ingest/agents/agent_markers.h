// Byte markers of agent log lines: a line is recognised by a few byte patterns before
// anything is parsed, so the import parses only the lines a step needs.
//
// A pattern is a JSON key in quotes followed by a colon and, after optional blanks, one of
// a few quoted values (`"type":"user"`), or a plain byte string (`"user_message"`). The
// patterns match the compact form the agents write (no blank before the colon) and do not
// check that the key stands at the top level; a match only lets a line through to the
// parser, which decides.
//
//   AgentBytes::user().search(line);               // "type" is "user"
//   AgentBytes::contains(line, "\"user_message\"");
//
//   AgentLineScan scan;                            // the thirteen markers, streamed
//   scan.feed(slice1); scan.feed(slice2);
//   scan.has(AgentMark::user);
//
// AgentLineScan follows a line slice by slice without holding it, so a line of many
// megabytes is scanned in bounded memory; the line reader keeps one per long line and the
// `AgentNeeds` predicates decide from it whether the whole line is read again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/agents/agent_prepared.h"

namespace tavrel::ingest {

// The thirteen markers, numbered as the prepared scans index them.
enum class AgentMark : uint8_t {
  title = 0,
  user = 1,
  toolResult = 2,
  queued = 3,
  roleUser = 4,
  endTurn = 5,
  taskComplete = 6,
  userMessage = 7,
  responseItem = 8,
  imageText = 9,
  imageType = 10,
  titleSuffix = 11,
  turnStats = 12,
};

class AgentBytes {
 public:
  // `key` is wrapped as "\"key\":" and each value as "\"value\"".
  AgentBytes(std::string_view key, const std::vector<std::string_view>& values,
             std::optional<AgentMark> mark);

  // Whether the line holds the key followed, after blanks, by one of the values; a line of
  // more than 16,383 bytes takes the mark of its prepared scan when one is bound.
  bool search(std::string_view line) const;
  // The same, always computed on the bytes. A pattern without values never matches.
  bool searchNow(std::string_view line) const;
  // Whether the line holds the needle's bytes; an empty needle never matches. A long line
  // whose needle is a marker's byte string takes its prepared mark when one is bound.
  static bool contains(std::string_view line, std::string_view needle);
  // The marker whose byte string is exactly `text` (markers 7 to 12), or nothing.
  static std::optional<AgentMark> mark(std::string_view text);

  // The shared patterns of markers 0 to 6.
  static const AgentBytes& title();
  static const AgentBytes& user();
  static const AgentBytes& toolResult();
  static const AgentBytes& queued();
  static const AgentBytes& roleUser();
  static const AgentBytes& endTurn();
  static const AgentBytes& taskComplete();

  const std::string& key() const { return key_; }
  const std::vector<std::string>& values() const { return values_; }
  std::optional<AgentMark> marker() const { return mark_; }

 private:
  std::string key_;
  std::vector<std::string> values_;
  std::optional<AgentMark> mark_;
};

// The key and values of one marker (markers 7 to 12 have their byte string as key and no
// values).
struct AgentMarkPattern {
  std::string_view key;
  std::vector<std::string_view> values;
};
const AgentMarkPattern& agentMarkPattern(AgentMark mark);

// One pattern followed over a stream of bytes: a Knuth-Morris-Pratt match of the key, and
// for each key occurrence the values that can still follow it.
class AgentStreamPattern {
 public:
  // Key and values as bytes, already wrapped.
  AgentStreamPattern(std::string key, std::vector<std::string> values);
  // Takes the next slice of the stream.
  void feed(std::string_view slice);
  bool found() const { return found_; }

 private:
  struct Candidate {
    int64_t pos = -1;    // -1 while blanks after the key are skipped
    uint32_t alive = 0;  // bit j: value j can still match
  };
  void follow(uint8_t b);

  std::string key_;
  std::vector<std::string> values_;
  std::vector<size_t> fail_;
  size_t k_ = 0;
  std::vector<Candidate> candidates_;
  bool found_ = false;
};

// The thirteen markers over one line.
class AgentLineScan {
 public:
  AgentLineScan();
  // Feeds a slice to every pattern in marker order.
  void feed(std::string_view slice);
  bool has(AgentMark mark) const { return patterns_[static_cast<size_t>(mark)].found(); }
  std::array<bool, kAgentMarkCount> marks() const;

 private:
  std::vector<AgentStreamPattern> patterns_;
};

// Whether a step needs a long line, from its markers and its line number (1 for the first
// line of the file).
using AgentNeedsFn = bool (*)(const AgentLineScan& scan, int64_t line);

namespace AgentNeeds {
bool claude(const AgentLineScan& scan, int64_t line);
bool codex(const AgentLineScan& scan, int64_t line);
bool kiro(const AgentLineScan& scan, int64_t line);
bool titles(const AgentLineScan& scan, int64_t line);
bool codexReplies(const AgentLineScan& scan, int64_t line);
bool claudeReplies(const AgentLineScan& scan, int64_t line);
bool claudeBodies(const AgentLineScan& scan, int64_t line);
bool images(const AgentLineScan& scan, int64_t line);
}  // namespace AgentNeeds

}  // namespace tavrel::ingest
