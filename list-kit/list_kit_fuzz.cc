// Fuzz target: the list kit's readers and writers (the list document, its items, acts, act
// requests and act responses) over one JSON value read from the input.
//
// Properties: reading fails only with ListKitError; a record that reads, read again from a
// copy the reader may move its texts out of, is equal; its canonical text is the canonical
// text of its JSON value and reads back to an equal record (a response, whose shapes leave
// out fields they do not name, to one that writes the same text); the List Zuzud views of a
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
    require(jsonText(back) == text);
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
