// The kit's use of the engine's record coding (engine-core/py_record.h). Internal to the
// kit: only list-kit/*.cc include this header.
//
// Every record of the kit is read and written by a field table of that coding. Three
// dialects serve the kit: strict (`field`) for the list records, lax (`laxField`) for an
// act's payload, whose refusal leaves the act as `other`, and lenient (`lenientField`) for
// the List Zuzud's records. Here the kit adds what the coding does not know: the reading
// error it reports (a record that does not read is a ListKitError), how an act's time and a
// nested act read loosely, and the keys a zuzud line adds to its item.
#pragma once

#include "engine-core/py_record.h"
#include "list-kit/act.h"
#include "list-kit/list_json.h"

namespace tavrel::listkit {

namespace pyrecord = engine::pyrecord;

namespace list {
struct ZuzudLine;
}

// Runs `read`, reporting a record that does not read as the kit's own error.
template <class F>
decltype(auto) kitReading(F&& read) {
  try {
    return read();
  } catch (const engine::PyRecordError& e) {
    throw ListKitError::fromRecordError(e);
  }
}

// An item's zuzud line adds its keys to the item's own.
void collectZuzudLine(const list::ZuzudLine& line, pyrecord::TextEntries& out);

}  // namespace tavrel::listkit

namespace tavrel::engine::pyrecord {

// An act's time: a number of epoch seconds, or a text (a word, a day, a minute or free text).
template <>
struct LaxValue<listkit::Until> {
  static bool read(const PyJSON& v, listkit::Until& out) {
    if (auto d = v.numberValue()) {
      out = listkit::Until::epoch(*d);
      return true;
    }
    const std::string* s = v.stringValue();
    if (s) out = listkit::Until::fromString(*s);
    return s != nullptr;
  }
};

// A nested act (a batch's commands): any object, read as an act.
template <>
struct LaxValue<listkit::ActAction> {
  static bool read(const PyJSON& v, listkit::ActAction& out) {
    const PyJSONObject* o = v.objectValue();
    if (o) out = listkit::ActCoding::action(*o);
    return o != nullptr;
  }
};

}  // namespace tavrel::engine::pyrecord

// The entry points of a record read strictly and written by its table `table`.
#define TAVREL_LIST_RECORD_CODING(Type, table)                     \
  Type Type::fromJSON(const PyJSON& json, const ListPath& at) {    \
    return kitReading([&] { return table.read(json, at); });       \
  }                                                                \
  Type Type::fromJSON(PyJSON&& json, const ListPath& at) {         \
    return kitReading([&] { return table.read(json, at, true); }); \
  }                                                                \
  PyJSON Type::json() const { return PyJSON(table.write(*this)); } \
  void Type::appendJSONText(std::string& out) const { table.appendText(*this, out); }
