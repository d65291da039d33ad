// The vocabulary in which the engine talks to its store: values bound into statements
// (StoreValue), cells and rows read back (StoreCell, StoreRow), SQL text with validated
// identifiers spliced in (StoreSQL, StoreIdentifier), JSON whose strings passed the mask
// (MaskedJSON) and the routing of raw rows over the attached months (RawRouting).
//
// Free text that enters or leaves the store is MaskedText: text values carry MaskedText,
// JSON values MaskedJSON, and text read back from the store counts as already masked.
// Values are never spliced into SQL, always bound; identifiers are spliced only after they
// pass StoreIdentifier's rules (ASCII letters, digits and "_", not starting with a digit,
// at most 64 bytes), which makes them safe without quoting.
//
//   StoreSQL sql = StoreSQL("SELECT COUNT(*) AS n FROM ") + source + ".blocks";
//   std::optional<StoreRow> row = reader.fetchOne(sql, {StoreValue("x")});
//   row->int_("n");
//
// All of these are immutable values; they may be passed between threads freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"

namespace tavrel::engine {

// A JSON value whose strings have passed the mask; the type of every JSON column.
// Equality is PyJSON's: integers never equal doubles, object member order is ignored.
struct MaskedJSON {
  PyJSON value;
  static MaskedJSON alreadyMasked(PyJSON v) { return MaskedJSON{std::move(v)}; }
  static MaskedJSON null() { return MaskedJSON{PyJSON()}; }
  static MaskedJSON string(const MaskedText& text) { return MaskedJSON{PyJSON(text.string())}; }
  static MaskedJSON int_(int64_t v) { return MaskedJSON{PyJSON(v)}; }
  static MaskedJSON double_(double v) { return MaskedJSON{PyJSON(v)}; }
  static MaskedJSON bool_(bool v) { return MaskedJSON{PyJSON(v)}; }
  static MaskedJSON array(const std::vector<MaskedJSON>& items);
  // An object in the given order; a key given twice keeps its first place and its last value.
  static MaskedJSON object(const std::vector<std::pair<MaskedText, MaskedJSON>>& pairs);
  // PyJSON::load: no text, empty text and invalid JSON give `fallback`; input the parser
  // does not support (a lone surrogate escape) is thrown.
  static std::optional<MaskedJSON> jload(const std::optional<MaskedText>& text,
                                         const std::optional<MaskedJSON>& fallback);

  // The member of an object under the exact key; none for other values or a missing key.
  std::optional<MaskedJSON> operator[](const MaskedText& key) const;
  // The element of an array at 0 <= index < count, else none.
  std::optional<MaskedJSON> operator[](int64_t index) const;
  // Replaces the member in place or appends it; none removes it. Not an object: no change.
  void set(const MaskedText& key, const std::optional<MaskedJSON>& member);
  // The text of a string value.
  std::optional<MaskedText> maskedString() const;

  // Canonical compact JSON; throws PyJSONError for NaN or an infinity.
  MaskedText jdump() const { return MaskedText::alreadyMasked(value.jdump()); }
  friend bool operator==(const MaskedJSON& a, const MaskedJSON& b) { return a.value == b.value; }
};

// The value bound to one statement parameter.
class StoreValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  StoreValue() : v_(Null{}) {}
  StoreValue(std::nullopt_t) : v_(Null{}) {}
  StoreValue(int64_t v) : v_(v) {}
  StoreValue(int v) : v_(static_cast<int64_t>(v)) {}
  StoreValue(double v) : v_(v) {}
  StoreValue(bool v) : v_(static_cast<int64_t>(v ? 1 : 0)) {}
  StoreValue(MaskedText v) : v_(std::move(v)) {}
  StoreValue(MaskedJSON v) : v_(std::move(v)) {}
  // A text written in the program needs no masking.
  template <size_t N>
  StoreValue(const char (&literal)[N]) : v_(MaskedText(literal)) {}

  static StoreValue textOrNull(const std::optional<MaskedText>& t) {
    return t ? StoreValue(*t) : StoreValue();
  }
  static StoreValue intOrNull(std::optional<int64_t> v) {
    return v ? StoreValue(*v) : StoreValue();
  }
  static StoreValue doubleOrNull(std::optional<double> v) {
    return v ? StoreValue(*v) : StoreValue();
  }
  static StoreValue jsonOrNull(const std::optional<MaskedJSON>& v) {
    return v ? StoreValue(*v) : StoreValue();
  }

  bool isNull() const { return std::holds_alternative<Null>(v_); }
  const int64_t* intValue() const { return std::get_if<int64_t>(&v_); }
  const double* doubleValue() const { return std::get_if<double>(&v_); }
  const MaskedText* textValue() const { return std::get_if<MaskedText>(&v_); }
  const MaskedJSON* jsonValue() const { return std::get_if<MaskedJSON>(&v_); }

  // Same case and equal payload (doubles as numbers, texts by bytes).
  friend bool operator==(const StoreValue& a, const StoreValue& b) { return a.v_ == b.v_; }

 private:
  std::variant<int64_t, double, MaskedText, MaskedJSON, Null> v_;
};

// One column value read back, by the value's storage class in the row.
class StoreCell {
 public:
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  using Blob = std::vector<uint8_t>;
  StoreCell() : v_(Null{}) {}
  explicit StoreCell(int64_t v) : v_(v) {}
  explicit StoreCell(double v) : v_(v) {}
  explicit StoreCell(MaskedText v) : v_(std::move(v)) {}
  explicit StoreCell(Blob v) : v_(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<Null>(v_); }
  const int64_t* intValue() const { return std::get_if<int64_t>(&v_); }
  const double* doubleValue() const { return std::get_if<double>(&v_); }
  const MaskedText* textValue() const { return std::get_if<MaskedText>(&v_); }
  const Blob* blobValue() const { return std::get_if<Blob>(&v_); }
  // An integer or a real as a number; none for any other kind.
  std::optional<double> number() const {
    if (const int64_t* i = intValue()) return static_cast<double>(*i);
    if (const double* d = doubleValue()) return *d;
    return std::nullopt;
  }
  friend bool operator==(const StoreCell& a, const StoreCell& b) { return a.v_ == b.v_; }

 private:
  std::variant<int64_t, double, MaskedText, Blob, Null> v_;
};

// One result row: its column names in statement order and one cell per column. Named
// accessors throw EngineStoreError::noSuchColumn for a missing column; a cell of another
// type reads as absent.
struct StoreRow {
  std::vector<std::string> columns;
  std::vector<StoreCell> cells;

  const StoreCell& cell(std::string_view name) const;
  const StoreCell& operator[](size_t i) const { return cells[i]; }
  std::optional<int64_t> int_(std::string_view name) const;
  std::optional<double> double_(std::string_view name) const;
  // An int cell as a double, or a double cell.
  std::optional<double> number(std::string_view name) const;
  std::optional<MaskedText> masked(std::string_view name) const;
  std::optional<std::string> string(std::string_view name) const;
  // A text cell read as JSON; none for empty or invalid JSON and for other cells.
  std::optional<MaskedJSON> json(std::string_view name) const;
  bool isNull(std::string_view name) const;
  friend bool operator==(const StoreRow&, const StoreRow&) = default;
};

// An identifier that is safe to splice into SQL unquoted.
class StoreIdentifier {
 public:
  // Throws EngineStoreError::badIdentifier(name) for an invalid name.
  static StoreIdentifier validating(std::string name);
  static bool isValid(std::string_view name);
  const std::string& name() const { return name_; }
  friend bool operator==(const StoreIdentifier&, const StoreIdentifier&) = default;

 private:
  explicit StoreIdentifier(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// SQL text: literals as written, identifiers and other SQL appended as they stand.
class StoreSQL {
 public:
  template <size_t N>
  StoreSQL(const char (&literal)[N]) : text_(literal, N - 1) {}
  // Text the program composed from its own constants and validated identifiers.
  static StoreSQL trusted(std::string text) { return StoreSQL(std::move(text), 0); }
  const std::string& text() const { return text_; }

  StoreSQL& operator+=(const StoreSQL& other) {
    text_ += other.text_;
    return *this;
  }
  StoreSQL& operator+=(const StoreIdentifier& id) {
    text_ += id.name();
    return *this;
  }
  template <size_t N>
  StoreSQL& operator+=(const char (&literal)[N]) {
    text_.append(literal, N - 1);
    return *this;
  }
  template <typename T>
  friend StoreSQL operator+(StoreSQL a, const T& b) {
    a += b;
    return a;
  }

 private:
  StoreSQL(std::string text, int) : text_(std::move(text)) {}
  std::string text_;
};

// Where new raw rows go and which raw schemas a read or a duplicate check spans.
struct RawRouting {
  std::string target;
  std::vector<std::string> sources;  // oldest attached month first, the target last
  bool split = false;
  friend bool operator==(const RawRouting&, const RawRouting&) = default;
};

// The raw tables whose rows the capture import marks as derived.
enum class DerivedTable { clicks, journal };
std::string_view derivedTableName(DerivedTable t);
std::optional<DerivedTable> derivedTable(std::string_view name);

}  // namespace tavrel::engine
