// The naming rules of entities: every entity (person, project, organisation, tool or topic)
// is found again by the normalised key of its name, never by the name as written.
//
// The key is what `entities.normalized_key` holds, and the keys of the canonical name and
// of every alias are what `entities.normalized_aliases_json` holds. The schema migrations
// that fill those columns and every operation that compares names use these functions, so
// two names are "the same name" exactly when their keys are equal strings. A unique index
// over the keys depends on them: change nothing here without a migration that rewrites the
// stored keys.
//
//   EntityNaming::normalize("  @@Dr. Mira-Lena O’Neil's  ")   // "mira lena o neil"
//   EntityNaming::normalizedAliases({"MIRA", "Mira K."}, "mira")  // {"mira", "mira k"}
//   EntityNaming::isJunk("PR #42")                               // true
//
// All functions are pure, never fail and are safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::store {

struct EntityNaming {
  EntityNaming() = delete;

  // The key of a name, in this order: NFKC; trimmed of white space and newlines; leading
  // "@" and "#" removed; folded for case, diacritics and width; split into words on white
  // space, a trailing "'s" or "’s" removed from each word of at least 3 characters; every
  // character that is not a letter, a number or white space replaced by a space; split
  // again; honorifics dropped unless nothing else would be left; joined by single spaces.
  // Characters are user-perceived characters, judged on their first code point. May be
  // empty (a name with no letter and no number).
  static std::string normalize(std::string_view name);

  // The keys of `canonical` followed by those of `aliases`, in order, without empty keys
  // and without repeats (the first occurrence stays).
  static std::vector<std::string> normalizedAliases(const std::vector<std::string>& aliases,
                                                    std::string_view canonical);

  // The words of the key of `name`; an empty key gives no word.
  static std::vector<std::string> tokens(std::string_view name);

  // Whether `text`, trimmed of white space and newlines, is one e-mail address: no white
  // space, exactly one "@" with something before it, and after it a "." whose last
  // occurrence is neither the first nor the last character of that part.
  static bool isEmailAddress(std::string_view text);

  // Whether `name` must not become an entity or an alias. The first rule that applies
  // decides: a key shorter than 3 characters, a pronoun or role word, a shell or branch
  // word is junk; an e-mail address is not; an issue or pull-request key, a "#" number, a
  // path without spaces (not starting "http"), a file name, a versioned model name and a
  // text of only digits, signs and currency (numbers, phones, dates, amounts) are junk.
  static bool isJunk(std::string_view name);

  // The honorific words dropped from keys, written as keys.
  static const std::vector<std::string>& honorifics();
  // The pronouns and role words (English, then Russian) that never name an entity.
  static const std::vector<std::string>& pronouns();
  // Shell commands, branch and environment names and bare literals.
  static const std::vector<std::string>& junkWords();
};

}  // namespace tavrel::store
