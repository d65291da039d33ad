#include "ingest/capture/import_values.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine-core/float_format.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest::ImportValues {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::StoreCell;
using engine::StoreValue;

StoreValue value(const engine::StoreRow& row, std::string_view column) {
  const StoreCell& cell = row.cell(column);
  if (const int64_t* i = cell.intValue()) return StoreValue(*i);
  if (const double* d = cell.doubleValue()) return StoreValue(*d);
  if (const MaskedText* t = cell.textValue()) return StoreValue(*t);
  if (cell.blobValue())
    throw IngestError::malformed("a BLOB where the importer binds a value back");
  return StoreValue();
}

bool truthy(const engine::StoreRow& row, std::string_view column) {
  return truthy(row.cell(column));
}

bool truthy(const StoreCell& cell) {
  if (const int64_t* i = cell.intValue()) return *i != 0;
  if (const double* d = cell.doubleValue()) return *d != 0.0;  // NaN != 0 holds
  if (const MaskedText* t = cell.textValue()) return !t->isEmpty();
  if (const StoreCell::Blob* b = cell.blobValue()) return !b->empty();
  return false;
}

MaskedText pyStr(const StoreCell& cell) {
  if (const int64_t* i = cell.intValue()) return MaskedText::trusted(std::to_string(*i));
  if (const double* d = cell.doubleValue()) {
    return MaskedText::trusted(engine::PyFloatFormat::repr(*d));
  }
  if (const MaskedText* t = cell.textValue()) return *t;
  if (cell.blobValue()) throw IngestError::malformed("str() of a BLOB");
  return MaskedText("None");
}

MaskedJSON json(const StoreCell& cell) {
  if (const int64_t* i = cell.intValue()) return MaskedJSON::int_(*i);
  if (const double* d = cell.doubleValue()) return MaskedJSON::double_(*d);
  if (const MaskedText* t = cell.textValue()) return MaskedJSON::string(*t);
  if (cell.blobValue()) throw IngestError::malformed("a BLOB where the importer writes JSON");
  return MaskedJSON::null();
}

StoreValue bound(const MaskedJSON& value) {
  const PyJSON& v = value.value;
  switch (v.type()) {
    case PyJSON::Type::boolean:
      return StoreValue(static_cast<int64_t>(*v.boolValue() ? 1 : 0));
    case PyJSON::Type::integer:
      return StoreValue(*v.intValue());
    case PyJSON::Type::floating:
      return StoreValue(*v.doubleValue());
    case PyJSON::Type::string:
      return StoreValue(MaskedText::alreadyMasked(*v.stringValue()));
    case PyJSON::Type::null:
      return StoreValue();
    case PyJSON::Type::array:
    case PyJSON::Type::object:
      break;
  }
  throw IngestError::malformed("a list or dict where the importer binds a value");
}

bool truthy(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      return *value.boolValue();
    case PyJSON::Type::integer:
      return *value.intValue() != 0;
    case PyJSON::Type::floating:
      return *value.doubleValue() != 0.0;
    case PyJSON::Type::string:
      return !value.stringValue()->empty();
    case PyJSON::Type::array:
      return !value.arrayValue()->empty();
    case PyJSON::Type::object:
      return !value.objectValue()->isEmpty();
    case PyJSON::Type::null:
      return false;
  }
  return false;
}

MaskedJSON orEmptyObject(const MaskedJSON& value) {
  if (truthy(value)) return value;
  return MaskedJSON::alreadyMasked(PyJSON(engine::PyJSONObject()));
}

MaskedText cut(const MaskedText& text, int64_t n) {
  return text.map([n](const std::string& s) { return engine::PyStr(s).slice({}, n).string(); });
}

}  // namespace tavrel::ingest::ImportValues

namespace tavrel::ingest::PyFloatText {

namespace {

bool isDigitOf(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

bool equalsFolded(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The grammar: [sign] (digits [. digits] | . digits) [exp [sign] digits], the exponent
// letter "e" for decimal and "p" for hexadecimal ("0x" prefix) numbers; a hexadecimal
// number may leave its exponent out.
bool wellFormed(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  if (equalsFolded(rest, "inf") || equalsFolded(rest, "infinity") || equalsFolded(rest, "nan")) {
    return true;
  }
  bool hex = rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
  if (hex) i += 2;
  size_t digits = 0;
  while (i < s.size() && isDigitOf(s[i], hex)) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigitOf(s[i], hex)) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

double parse(std::string_view text) {
  if (!wellFormed(text)) {
    throw IngestError::malformed("float(" + std::string(text) + "): not a number");
  }
  // The text is plain ASCII in the C grammar now; strtod in the "C" locale reads it whole.
  static locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string copy(text);
  return ::strtod_l(copy.c_str(), nullptr, cLocale);
}

}  // namespace tavrel::ingest::PyFloatText
