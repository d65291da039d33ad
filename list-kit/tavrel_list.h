// TavrelList: the published task list document "tavrel.list/1", one snapshot of the
// person's list at one moment. The engine builds it as JSON and reads it here before handing
// it to the desktop app; an act response carries one when the request asked for it. The kit
// reads, holds and writes the document and computes nothing of the list itself.
//
//   {"schema": "tavrel.list/1", "t": 1767600000.0, "at": "...", "rev": 12, "mode": "focused",
//    "meeting": false, "right_now": {...}, "items": [...], "snoozed": [...],
//    "closed_recent": [...], "counts": {...}, "digest": "…",
//    "events": [...]            only when asked for; left out when absent
//    "zuzud_status", "brief", "asks": the List Zuzud's members, kept as raw JSON; left
//    out when absent, a stored null written back as null}
//
// Reading checks the members in that order and throws the first error; the schema comes
// first, so a document of another major version is refused before anything else is read.
// The List Zuzud's members never fail the read: the views `zuzud`, `brief` and `questions`
// decode them on demand and swallow what they cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list-kit/list_counts.h"
#include "list-kit/list_item.h"
#include "list-kit/list_json.h"
#include "list-kit/list_rows.h"
#include "list-kit/list_zuzud.h"

namespace tavrel::listkit {

struct TavrelList {
  using Item = list::Item;
  using Order = list::Order;
  using Due = list::Due;
  using RightNow = list::RightNow;
  using TimeOn = list::TimeOn;
  using Ask = list::Ask;
  using Thing = list::Thing;
  using Obligation = list::Obligation;
  using Source = list::Source;
  using Merged = list::Merged;
  using Back = list::Back;
  using Word = list::Word;
  using ZuzudLine = list::ZuzudLine;
  using Anchor = list::Anchor;
  using Piece = list::Piece;
  using ZuzudStatus = list::ZuzudStatus;
  using Unsorted = list::Unsorted;
  using Brief = list::Brief;
  using Question = list::Question;
  using Snoozed = list::Snoozed;
  using Closed = list::Closed;
  using Counts = list::Counts;
  using ListEvent = list::ListEvent;
  using Band = list::Band;
  using Kind = list::Kind;
  using Reason = list::Reason;
  using Group = list::Group;
  using Mark = list::Mark;
  using AskKind = list::AskKind;
  using ObKind = list::ObKind;
  using SourceKind = list::SourceKind;
  using ClosedState = list::ClosedState;
  using ClosedBy = list::ClosedBy;
  using RowKind = list::RowKind;
  using ZuzudState = list::ZuzudState;
  using BriefKind = list::BriefKind;
  using EventKind = list::EventKind;
  using Mode = list::Mode;

  // The schema word of the documents this kit reads, and the one major version it reads.
  static constexpr std::string_view schemaID = "tavrel.list/1";
  static constexpr int64_t schemaMajor = 1;

  std::string schema;                            // "schema": the text the document declared
  double t = 0;                                  // "t": the moment, seconds since 1970
  std::optional<std::string> at;                 // "at": the same as local ISO-8601 text
  int64_t rev = 0;                               // "rev": the list's revision
  std::optional<Mode> mode;                      // "mode"
  bool meeting = false;                          // "meeting": a meeting is under way
  std::optional<RightNow> rightNow;              // "right_now"
  std::vector<Item> items;                       // "items", in display order
  std::vector<Snoozed> snoozed;                  // "snoozed"
  std::vector<Closed> closedRecent;              // "closed_recent"
  Counts counts;                                 // "counts"
  std::string digest;                            // "digest": carried unchanged, never checked
  std::optional<std::vector<ListEvent>> events;  // "events"
  std::optional<PyJSON> zuzudStatus;             // "zuzud_status", raw
  std::optional<PyJSON> zuzudBrief;              // "brief", raw
  std::optional<PyJSON> zuzudAsks;               // "asks", raw

  // Whether this kit reads a document that declares `schema`: "tavrel.list/" followed by a
  // major version of ASCII digits equal to 1 (leading zeros allowed), optionally followed by
  // "." and a minor version of one or more ASCII digits.
  static bool supports(std::string_view schema);

  // Reads a document. The top-level document is read at the empty path; the act response
  // reads the one it carries at "list".
  static TavrelList fromJSON(const PyJSON& json, const ListPath& at = {});
  static TavrelList fromJSON(PyJSON&& json, const ListPath& at = {});
  // Never fails.
  PyJSON json() const;
  void appendJSONText(std::string& out) const;

  // The List Zuzud's members decoded; absent (or empty) when they cannot be read.
  std::optional<ZuzudStatus> zuzud() const;
  std::optional<Brief> brief() const;
  // The questions of an "asks" array that read, in order; empty for anything else.
  std::vector<Question> questions() const;

  friend bool operator==(const TavrelList&, const TavrelList&);
};

}  // namespace tavrel::listkit
