// Records: plain value structs that list their members once, and get their row coding, their
// JSON coding and their equality from that list.
//
// Every record of the system (the store's rows, the model layer's values, the command line's
// results) is described the same way:
//
//   // my_records.h
//   #include "platform/record.h"
//
//   enum class RuleKind { app, domain };
//   TAVREL_ENUM_TEXTS(RuleKind, "app", "domain");
//
//   struct TimeRuleRecord {
//     std::optional<int64_t> id{};
//     std::string project{};
//     RuleKind kind = RuleKind::app;
//     std::vector<std::string> tags{};        // JSON only (rows hold scalars)
//
//     static constexpr std::string_view databaseTableName = "time_rules";
//     static constexpr auto members() {
//       using R = TimeRuleRecord;
//       return Members{member("id", &R::id), member("project", &R::project),
//                      member("kind", &R::kind), member("tags", &R::tags).jsonOnly()};
//     }
//     TAVREL_STORED_RECORD(TimeRuleRecord)   // or TAVREL_RECORD: JSON and equality only
//   };
//
//   // my_records.cc
//   #include "my_records.h"
//   #include "platform/record_coding.h"
//   TAVREL_DEFINE_STORED_RECORD(TimeRuleRecord)   // or TAVREL_DEFINE_RECORD
//
// The header only declares; the coding is generated once, in the .cc, so including a record
// header costs no template work. `TAVREL_RECORD` declares `toJSON()`, `fromJSON(value)` and
// `==`; `TAVREL_STORED_RECORD` adds `fromRow(row)`, `fromStatement(statement, columns)` (the
// current row of a stepping statement, read in place; `columns` keeps the members' column
// indexes from one row to the next) and `columnValues()`.
//
// The rules, the same for every record:
// - Keys. A member's key is its column and its JSON key, used unchanged; `.json("otherKey")`
//   gives the JSON a key of its own. A `.jsonOnly()` member has no column.
// - Types. 64-bit integers, doubles, texts, booleans, enumerations with texts
//   (platform/enum_texts.h), optionals of these; in JSON also nested records, lists, maps
//   keyed by text or by an enumeration's texts, and any type with a `JSONCoding`
//   specialisation (below). A text member marked `.bytes()` holds bytes, written in JSON as
//   padded standard Base64.
// - Rows. Each column is found by name (order does not matter, extra columns are
//   ignored); a statement's columns are found once and then read by index. An optional reads NULL
//   or a missing column as absent; a required member needs its column and a non-NULL value of its
//   type; an enumeration needs a text that names a case. Booleans are INTEGER 0 or 1, enumerations
//   TEXT. Writing gives every column in declaration order, absent optionals as NULL. Any failure
//   throws `DecodingError`; no default stands in on the reading side, unless the member says so:
//   - `.jsonText()`: the column holds the member's JSON as TEXT (any member type: a list, a
//     map, a nested record), written compact with object members in declaration order ("/"
//     written as "\/" when also `.slashesEscaped()`); in JSON the member is its value. The text
//     "null" (or NULL) reads as absent for an optional.
//   - `.columnOrDefault()`: a NULL or missing column, or a value that does not read as the
//     member (a word that names no case, JSON text that does not decode) keeps the member's
//     default: the value it has in a record built with `{}`.
//   - `.unknownSkipsRow()` (an enumeration): a word that names no case makes the row no record
//     of this type. `fromKnownRow` and `fromKnownStatement` then give none, and the statement
//     readers (platform/record_statements.h) leave the row out; `fromRow` still throws.
// - JSON. An object whose members are written in declaration order; an absent optional is
//   left out (never null), an enumeration is its text. Reading: a missing or null optional
//   is absent; a missing required member is `keyNotFound`, a null one `valueNotFound` (a
//   member marked `.orDefault()` keeps its default instead), a value of the wrong JSON type
//   `typeMismatch`, a number that does not fit its member, an unknown enumeration text or bad
//   Base64 `dataCorrupted`. A map keyed by an enumeration fails on an unknown key unless it
//   is marked `.skipUnknownKeys()`. An optional marked `.lenient()` (or held in a list or
//   map so marked) reads a value that does not decode (null, a value of another type) as
//   absent, for readers of documents whose stray members are ignored. Otherwise the first
//   failure ends the read; no part of a record escapes.
// - Equality compares every member in declaration order; texts compare as Unicode text
//   (canonically equivalent texts are equal) unless the record declares
//   `static constexpr TextEquality textEquality = TextEquality::exact;` bytes compare as
//   bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/enum_texts.h"
#include "platform/platform_errors.h"

namespace tavrel {

namespace json {
class Value;
}  // namespace json

enum class TextEquality { canonical, exact };

// How one member is coded beyond its type.
enum MemberOption : unsigned {
  kBytes = 1u << 0,            // a text holding bytes; Base64 in JSON, compared exactly
  kOrDefault = 1u << 1,        // JSON: missing or null keeps the member's default
  kSkipUnknownKeys = 1u << 2,  // JSON: a map's keys that name no case are left out
  kLenient = 1u << 3,          // JSON: an optional whose value does not decode is absent
  kJSONText = 1u << 4,         // rows: the column holds the member's JSON as text
  kEscapedSlashes = 1u << 5,   // rows: JSON text writes "/" as "\/"
  kColumnOrDefault = 1u << 6,  // rows: a column that does not read keeps the member's default
  kUnknownSkipsRow = 1u << 7,  // rows: an enumeration word that names no case skips the row
};

// One described member: its key and the data member that holds it. `Stored` is false for a
// member without a column (`.jsonOnly()`).
template <class R, class T, bool Stored = true>
struct Member {
  using Record = R;
  using Type = T;
  static constexpr bool stored = Stored;
  std::string_view key;
  T R::*pointer;
  std::string_view jsonKeyText{};
  unsigned options = 0;

  // The key of the member in JSON.
  constexpr std::string_view jsonKey() const { return jsonKeyText.empty() ? key : jsonKeyText; }
  constexpr bool has(MemberOption o) const { return (options & o) != 0; }

  constexpr Member json(std::string_view k) const { return with(k, 0); }
  constexpr Member<R, T, false> jsonOnly() const { return {key, pointer, jsonKeyText, options}; }
  constexpr Member bytes() const { return with(jsonKeyText, kBytes); }
  constexpr Member orDefault() const { return with(jsonKeyText, kOrDefault); }
  constexpr Member skipUnknownKeys() const { return with(jsonKeyText, kSkipUnknownKeys); }
  constexpr Member lenient() const { return with(jsonKeyText, kLenient); }
  constexpr Member jsonText() const { return with(jsonKeyText, kJSONText); }
  constexpr Member slashesEscaped() const { return with(jsonKeyText, kEscapedSlashes); }
  constexpr Member columnOrDefault() const { return with(jsonKeyText, kColumnOrDefault); }
  constexpr Member unknownSkipsRow() const { return with(jsonKeyText, kUnknownSkipsRow); }

 private:
  constexpr Member with(std::string_view k, unsigned o) const {
    return Member{key, pointer, k, options | o};
  }
};

template <class R, class T>
constexpr Member<R, T> member(std::string_view key, T R::*pointer) {
  return Member<R, T>{key, pointer};
}

// A type with a hand-made JSON coding (a tagged union, a value that normalises on reading).
// Specialise with
//   static json::Value encode(const T&);
//   static T decode(const json::Value&, std::vector<std::string>& path);  // throws DecodingError
// and optionally `static constexpr bool nullIsValue = true;` when JSON null is one of the
// type's values (a required member may then hold null).
template <class T>
struct JSONCoding;

template <class R>
concept Record = requires {
  R::members();
};

// A record's described members, as `members()` returns them: `return Members{member(...),
// ...};`. A plain nested list with one unconstrained constructor per level, cheap to build
// where the record's header is read: a `std::tuple` of many members costs every file that
// includes the header seconds of its constructors' constraints. (A `std::tuple` is still
// accepted.)
template <class... M>
struct Members;
template <>
struct Members<> {};
template <class M>
struct Members<M> {
  constexpr explicit Members(M m) : first(m) {}
  M first;
};
template <class M, class N, class... Rest>
struct Members<M, N, Rest...> {
  constexpr Members(M m, N n, Rest... more) : first(m), rest(n, more...) {}
  M first;
  Members<N, Rest...> rest;
};
template <class... M>
Members(M...) -> Members<M...>;

namespace record_detail {
template <class F>
constexpr void each(const Members<>&, F&) {}
template <class F, class M>
constexpr void each(const Members<M>& list, F& f) {
  f(list.first);
}
template <class F, class M, class N, class... Rest>
constexpr void each(const Members<M, N, Rest...>& list, F& f) {
  f(list.first);
  each(list.rest, f);
}
template <class F, class... M>
constexpr void each(const std::tuple<M...>& list, F& f) {
  std::apply([&](const auto&... m) { (f(m), ...); }, list);
}
}  // namespace record_detail

// Calls `f(member)` for each described member of `R`, in declaration order.
template <class R, class F>
void forEachMember(F&& f) {
  record_detail::each(R::members(), f);
}

// Whether some member of `R` is marked `.unknownSkipsRow()`: reading its rows may leave
// rows out.
template <class R>
constexpr bool leavesRowsOut() {
  bool skips = false;
  auto f = [&](const auto& m) { skips = skips || m.has(kUnknownSkipsRow); };
  record_detail::each(R::members(), f);
  return skips;
}

// The keys (column names) of a record, in declaration order.
template <class R>
std::vector<std::string_view> codingKeys() {
  std::vector<std::string_view> keys;
  forEachMember<R>([&](const auto& m) { keys.push_back(m.key); });
  return keys;
}

// The key whose text is exactly `text`, or none.
template <class R>
std::optional<std::string_view> codingKey(std::string_view text) {
  for (std::string_view k : codingKeys<R>()) {
    if (k == text) return k;
  }
  return std::nullopt;
}

}  // namespace tavrel

// Declares the JSON coding and the equality of record `X`; define them in a .cc with
// TAVREL_DEFINE_RECORD(X) (platform/record_coding.h).
#define TAVREL_RECORD(X)                                 \
  ::tavrel::json::Value toJSON() const;                  \
  static X fromJSON(const ::tavrel::json::Value& value); \
  bool operator==(const X& other) const;

// Declares the row coding too (where platform/database.h is included); define with
// TAVREL_DEFINE_STORED_RECORD(X). `fromKnownRow` and `fromKnownStatement` give none for a
// row that a `.unknownSkipsRow()` member leaves out.
#define TAVREL_STORED_RECORD(X)                                                              \
  TAVREL_RECORD(X)                                                                           \
  static X fromRow(const ::tavrel::platform::Row& row);                                      \
  static X fromStatement(const ::tavrel::platform::Statement& statement,                     \
                         ::tavrel::platform::ColumnIndexes& columns);                        \
  static std::optional<X> fromKnownRow(const ::tavrel::platform::Row& row);                  \
  static std::optional<X> fromKnownStatement(const ::tavrel::platform::Statement& statement, \
                                             ::tavrel::platform::ColumnIndexes& columns);    \
  ::tavrel::platform::ColumnValues columnValues() const;
