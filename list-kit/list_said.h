// Said traces: the person's own words that acted on a list item, each with the ready-made
// acts that take them back, so a client can send a stored act unchanged.
//
//   back  {"said_id", "action", "t", "why", "undo", "close_again"}: the item came back onto
//         the list after the person had closed it by something they said
//   word  {"said_id", "action", "t", "undo"}: a word that still acts on the item ("said_id"
//         null when no said record is behind it)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "list-kit/act.h"
#include "list-kit/list_json.h"

namespace tavrel::listkit::list {

struct Back {
  int64_t saidID = 0;    // "said_id": the said record that had closed the item
  std::string action;    // "action": that record's action word, free text
  double t = 0;          // "t": when, in seconds since 1970
  std::string why;       // "why": why the item came back, as display text
  ActAction undo;        // "undo": undoes the said record
  ActAction closeAgain;  // "close_again": closes the item again

  static Back fromJSON(const PyJSON& json, const ListPath& at = {});
  static Back fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Back&, const Back&) = default;
};

struct Word {
  std::optional<int64_t> saidID;  // "said_id"
  std::string action;             // "action", free text
  double t = 0;                   // "t": when it was said
  ActAction undo;                 // "undo": undoes the word

  static Word fromJSON(const PyJSON& json, const ListPath& at = {});
  static Word fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Word&, const Word&) = default;
};

}  // namespace tavrel::listkit::list
