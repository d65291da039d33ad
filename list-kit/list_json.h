// The reading rules shared by every record of the task list kit: the reading error with its
// path, the reading position, the word enumerations that keep unknown words, and the entry
// points that read a record from JSON text and write its canonical text.
//
// Every record R of the kit (the list document "tavrel.list/1", its nested records, the
// act, the act request and the act response) offers
//
//   static R fromJSON(const PyJSON& json, const ListPath& at = {});   // throws ListKitError
//   PyJSON json() const;                                               // never fails
//   void appendJSONText(std::string& out) const;   // the canonical text of json(), written
//                                                  // straight from the record
//
// and the free functions below read it from text or bytes and write its canonical text:
//
//   TavrelList list = decode<TavrelList>(text);   // "not JSON: ..." or the record's error
//   std::string text = jsonText(list);            // sorted keys, "," and ":", raw UTF-8
//
// Reading yields no partial value: the first member that breaks its record's rules throws a
// ListKitError naming where it lies ("items[2].due.at: missing"). Unknown keys are ignored,
// unknown words are kept as `other`. All of it is pure: no input or output, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-core/py_record.h"
#include "list-kit/list_kit_errors.h"

namespace tavrel::listkit {

using engine::PyJSON;
using engine::PyJSONError;
using engine::PyJSONObject;

// Where a value lies in the document being read ("items[3].due"; the engine's reading
// position, engine-core/py_record.h).
using ListPath = engine::PyJSONPath;

// A text between double quotes, with a backslash before '"' and '\', "\n", "\r" and "\t"
// escaped, and every other control character as "\u" and four lowercase hex digits.
std::string quotedForMessage(std::string_view text);

// The word enumerations. Each has named members with stored words, in the fixed order of its
// `known` list, and `other`, which keeps any other word so that it is written back unchanged.
// A word table is a struct with an unscoped `Case` enumeration and the words in its order:
//
//   struct BandWords {
//     enum Case { high, middle };
//     static constexpr std::string_view words[] = {"high", "middle"};
//   };
//   using Band = ListKitEnum<BandWords>;
//   Band b = Band::high;                 // a named member
//   Band::fromRaw("HIGH").isOther();     // true: words match byte for byte
//
// Equality and hashing go by member, and for `other` by its text: other("high") is not
// equal to `high`, although it is written as "high" and reads back as `high`.
class ListKitWord {
 public:
  std::string_view rawValue() const { return index_ < 0 ? std::string_view(other_) : word_; }
  std::string description() const { return std::string(rawValue()); }
  bool isOther() const { return index_ < 0; }
  size_t hash() const;

 protected:
  ListKitWord() = default;
  ListKitWord(int index, std::string_view word) : index_(index), word_(word) {}
  explicit ListKitWord(std::string text) : other_(std::move(text)) {}
  // The index of the first word equal to `word` byte for byte, or -1.
  static int find(std::span<const std::string_view> words, std::string_view word);
  bool same(const ListKitWord& b) const {
    return index_ == b.index_ && (index_ >= 0 || other_ == b.other_);
  }
  int index_ = -1;         // the named member, or -1 for other
  std::string_view word_;  // a named member's word (static storage)
  std::string other_;      // other's text
};

template <class Words>
class ListKitEnum : public Words, public ListKitWord {
 public:
  using Case = typename Words::Case;

  // `other` with the empty text, which is also what the empty word reads as.
  ListKitEnum() = default;
  ListKitEnum(Case c) : ListKitWord(static_cast<int>(c), Words::words[static_cast<int>(c)]) {}

  // The first named member whose word equals `word` exactly, else other(word).
  static ListKitEnum fromRaw(std::string_view word) {
    int i = find(Words::words, word);
    return i < 0 ? other(std::string(word)) : ListKitEnum(static_cast<Case>(i));
  }
  // `other` holding `text`, not compared with the named words.
  static ListKitEnum other(std::string text) { return ListKitEnum(std::move(text)); }
  // The named members in order.
  static std::vector<ListKitEnum> known() {
    std::vector<ListKitEnum> out;
    for (size_t i = 0; i < std::size(Words::words); ++i) out.emplace_back(static_cast<Case>(i));
    return out;
  }
  // The named member, or nothing for other.
  std::optional<Case> named() const {
    if (index_ < 0) return std::nullopt;
    return static_cast<Case>(index_);
  }

  friend bool operator==(const ListKitEnum& a, const ListKitEnum& b) { return a.same(b); }

 private:
  explicit ListKitEnum(std::string text) : ListKitWord(std::move(text)) {}
};

// Parses `text` (or UTF-8 `bytes`) as Python's json.loads would; a parser error is thrown as
// ListKitError::invalidJSON ("invalid UTF-8" at offset 0 for bytes that are not UTF-8).
PyJSON parseDocument(std::string_view text);
PyJSON parseDocument(std::span<const uint8_t> bytes);

// Reads a record from JSON text: parse, then R::fromJSON at the empty path.
template <class R>
R decode(std::string_view text) {
  return R::fromJSON(parseDocument(text));
}
template <class R>
R decodeUTF8(std::span<const uint8_t> bytes) {
  return R::fromJSON(parseDocument(bytes));
}
// The canonical text of a record's JSON, the same as record.json().jdump(): sorted keys, ","
// and ":", raw UTF-8. Throws PyJSONError nonFiniteFloat, unwrapped, for a NaN or an
// infinity.
template <class R>
std::string jsonText(const R& record) {
  std::string out;
  record.appendJSONText(out);
  return out;
}

}  // namespace tavrel::listkit

template <class Words>
struct std::hash<tavrel::listkit::ListKitEnum<Words>> {
  size_t operator()(const tavrel::listkit::ListKitEnum<Words>& w) const noexcept {
    return w.hash();
  }
};
