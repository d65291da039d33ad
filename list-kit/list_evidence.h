// The evidence behind a list item: the things it is about, the obligations found for it,
// where it came from, and the obligations merged into it with the act that splits each one
// off again. Values are stored exactly as read (no trimming, no case change); an absent
// optional is written as null, so every key of a record is present in what it writes.
//
//   thing       {"key", "kind", "title", "url", "app"}
//   obligation  {"id", "kind", "band", "with", "thing_key", "text", "opened_t", "moments",
//                "state"}
//   source      {"kind", "app", "record_key", "url"}
//   merged      {"obligation_id", "into", "text", "unmerge"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "list-kit/act.h"
#include "list-kit/list_json.h"

namespace tavrel::listkit::list {

// The kind of obligation an item stands for.
struct ObKindWords {
  enum Case {
    wroteMyself,
    askedOfMe,
    myTurn,
    assigned,
    iPromised,
    waitingOn,
    said,
    workingOn,
    agentWaits
  };
  static constexpr std::string_view words[] = {"wrote_myself", "asked_of_me", "my_turn",
                                               "assigned",     "i_promised",  "waiting_on",
                                               "said",         "working_on",  "agent_waits"};
};
using ObKind = ListKitEnum<ObKindWords>;

// The kind of an item's source.
struct SourceKindWords {
  enum Case { record, screen, said, agent };
  static constexpr std::string_view words[] = {"record", "screen", "said", "agent"};
};
using SourceKind = ListKitEnum<SourceKindWords>;

// A thing the item is about.
struct Thing {
  std::string key;                   // "key"
  std::string kind;                  // "kind", free text
  std::optional<std::string> title;  // "title"
  std::optional<std::string> url;    // "url"
  std::optional<std::string> app;    // "app"

  static Thing fromJSON(const PyJSON& json, const ListPath& at = {});
  static Thing fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Thing&, const Thing&) = default;
};

// An obligation found for the item; identified by its id.
struct Obligation {
  int64_t id = 0;                       // "id"
  std::string kind;                     // "kind", free text (not read as an ObKind)
  std::string band;                     // "band", free text
  std::optional<std::string> with;      // "with"
  std::optional<std::string> thingKey;  // "thing_key"
  std::string text;                     // "text"
  std::optional<double> openedT;        // "opened_t", seconds since 1970
  std::vector<std::string> moments;     // "moments": the keys of the moments that opened it
  std::string state;                    // "state", free text

  static Obligation fromJSON(const PyJSON& json, const ListPath& at = {});
  static Obligation fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Obligation&, const Obligation&) = default;
};

// Where the item came from.
struct Source {
  SourceKind kind;                       // "kind"
  std::optional<std::string> app;        // "app"
  std::optional<std::string> recordKey;  // "record_key"
  std::optional<std::string> url;        // "url"

  static Source fromJSON(const PyJSON& json, const ListPath& at = {});
  static Source fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Source&, const Source&) = default;
};

// An obligation merged into the item.
struct Merged {
  int64_t obligationID = 0;     // "obligation_id"
  std::optional<int64_t> into;  // "into": the item it was merged into
  std::string text;             // "text"
  ActAction unmerge;            // "unmerge": the act that splits it off again

  static Merged fromJSON(const PyJSON& json, const ListPath& at = {});
  static Merged fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Merged&, const Merged&) = default;
};

}  // namespace tavrel::listkit::list
