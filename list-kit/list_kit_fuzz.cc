// libFuzzer target for the list kit's readers: the input bytes are read as JSON, then as a
// list document, an act, an act request, an act response and an item. Whatever reads must
// write a canonical text that reads back equal (for a response, that writes the same text
// again: a shape leaves out fields it does not name), the text must be that of the record's
// JSON value, and the List Zuzud views must not fail.
// Reading errors are expected; anything else (a crash, another exception, a value that does
// not survive its own text) is a finding.
//
// Built with clang only: clang++ -std=c++20 -fsanitize=fuzzer,address,undefined, linked with
// TavrelListKit and what it needs (TavrelEngineCore, TavrelPlatform, ICU, OpenSSL, libb2).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "list-kit/act_response.h"
#include "list-kit/tavrel_list.h"

namespace {

using namespace tavrel::listkit;

template <class R>
void roundTrip(const PyJSON& json) {
  R value;
  try {
    value = R::fromJSON(json);
    // Reading a copy the reader owns (moving its texts out) gives the same record.
    if (!(R::fromJSON(PyJSON(json)) == value)) std::abort();
  } catch (const ListKitError&) {
    return;
  }
  const std::string text = jsonText(value);
  // The text written straight from the record is that of its JSON value.
  if (text != value.json().jdump()) std::abort();
  R back = decode<R>(text);
  if constexpr (std::is_same_v<R, ActResponse>) {
    if (jsonText(back) != text) std::abort();
  } else {
    if (!(back == value)) std::abort();
  }
  if constexpr (std::is_same_v<R, TavrelList>) {
    (void)value.zuzud();
    (void)value.brief();
    (void)value.questions();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PyJSON json;
  try {
    json = parseDocument(std::span<const uint8_t>(data, size));
  } catch (const ListKitError&) {
    return 0;
  }
  roundTrip<TavrelList>(json);
  roundTrip<ActAction>(json);
  roundTrip<ActRequest>(json);
  roundTrip<ActResponse>(json);
  roundTrip<TavrelList::Item>(json);
  return 0;
}
