// Fuzz target: the list kit's readers and writers (the list document, its items, acts, act
// requests and act responses) over one JSON value read from the input.
//
// Properties: reading fails only with ListKitError; a record that reads, read again from a
// copy the reader may move its texts out of, is equal; its canonical text is the canonical
// text of its JSON value and reads back to an equal record (a response, whose shapes leave
// out fields they do not name, to one that writes the same text, unless a list or batch shape
// left out the "unclear" code that kept it from being refused); the List Zuzud views of a
// document never fail. A golden line (kind, input and answer separated by TABs) is read as
// its input, so the oracle's cases seed the corpus.
//
// Seeds: tests/fixtures/list-kit/*.json
// Seed lines: tests/fixtures/list-kit/python-listkit.golden
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "list-kit/act_response.h"
#include "list-kit/tavrel_list.h"

namespace {

using namespace tavrel::listkit;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

// True when the written form of `r` keeps what decides its shape: a response that is not
// refused although "ok" is false (code "unclear") loses its code in the list and batch shapes,
// and so reads back refused. Only the results a shape writes are looked at.
bool keepsItsShape(const ActResponse& r) {
  const bool listOrBatch = r.action && (*r.action == "list" || *r.action == "batch");
  if (listOrBatch && !r.ok && !r.isRefused()) return false;
  if (r.isRefused() || !r.action || *r.action != "batch" || !r.results) return true;
  for (const ActResponse& e : *r.results) {
    if (!keepsItsShape(e)) return false;
  }
  return true;
}

template <class R>
void roundTrip(const PyJSON& json) {
  R value;
  try {
    value = R::fromJSON(json);
  } catch (const ListKitError&) {
    return;
  }
  require(R::fromJSON(PyJSON(json)) == value);
  const std::string text = jsonText(value);
  require(text == value.json().jdump());
  R back = decode<R>(text);
  if constexpr (std::is_same_v<R, ActResponse>) {
    require(!keepsItsShape(value) || jsonText(back) == text);
  } else {
    require(back == value);
  }
  if constexpr (std::is_same_v<R, TavrelList>) {
    (void)value.zuzud();
    (void)value.brief();
    (void)value.questions();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size_t tab = text.find('\t'); tab != std::string_view::npos) {
    text = text.substr(tab + 1);
    text = text.substr(0, text.find('\t'));
  }
  PyJSON json;
  try {
    json = parseDocument(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                  text.size()));
  } catch (const ListKitError&) {
    return 0;
  }
  roundTrip<TavrelList>(json);
  roundTrip<TavrelList::Item>(json);
  roundTrip<ActAction>(json);
  roundTrip<ActRequest>(json);
  roundTrip<ActResponse>(json);
  return 0;
}
