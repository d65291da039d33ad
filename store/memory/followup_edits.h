// The person's own changes to a follow-up: editing its words and due date, and deleting it.
//
// An edit makes the follow-up the person's (provenance confirmed, for good) and carries the
// new title and due date to the tasks promoted from it. The row keeps the key of its first
// text, so refusals, duplicate detection and its tasks still go by that key.
//
// A deletion removes the follow-up with its unconfirmed open duplicates, puts their keys on
// the refusal list so the memory never brings them back, refuses the fact it came from when
// that fact says the same thing (its key equals a refused key, or continues one after a
// blank), and deletes the promoted tasks nobody touched (the others lose their link). Each is
// one write: everything changes together or nothing does.
//
// Promoted tasks are the "work_items" rows with source_kind "followup", source_id the
// follow-up's id and key "followup:" + the follow-up's text_key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// What an edit does to the due date.
struct FollowupDueEdit {
  enum class Kind { set, keep, clear };
  Kind kind = Kind::keep;
  // With `set`: the due time, its precision and the words of the due date.
  int64_t at = 0;
  FollowupDuePrecision precision = FollowupDuePrecision::day;
  std::string hint{};

  static FollowupDueEdit set(int64_t at, FollowupDuePrecision precision, std::string hint) {
    return FollowupDueEdit{Kind::set, at, precision, std::move(hint)};
  }
  static FollowupDueEdit keep() { return FollowupDueEdit{Kind::keep}; }
  static FollowupDueEdit clear() { return FollowupDueEdit{Kind::clear}; }
  bool operator==(const FollowupDueEdit&) const = default;
};

// The outcome of a deletion.
struct FollowupDeletion {
  // Rows deleted from "followups" (the follow-up and its duplicates).
  int64_t followups = 0;
  // The source fact was refused.
  bool factRefused = false;
  // Untouched promoted tasks deleted.
  int64_t workItems = 0;
  // The keys put on the refusal list, ascending.
  std::vector<std::string> refusedKeys{};
  bool operator==(const FollowupDeletion&) const = default;
};

// Sets the follow-up's words (trimmed) and due date, makes it confirmed, and retitles its
// tasks (and re-dates them unless `keep`). Throws StoreError::invalidArgument("a follow-up
// needs words") for a text of only blanks, before touching the database;
// StoreError::notFound("followups", id).
void editFollowup(TavrelStore& store, int64_t id, const std::string& text,
                  const FollowupDueEdit& due, int64_t at);

// Deletes the follow-up as described above. Throws StoreError::notFound("followups", id).
FollowupDeletion deleteFollowup(TavrelStore& store, int64_t id, int64_t at);

// Whether `key` equals `prefix` or continues it after a blank ("tea" covers "tea time", not
// "team"). The one rule by which a shorter fact or follow-up key covers a longer one.
bool keyCovers(std::string_view prefix, std::string_view key);

}  // namespace tavrel::store
