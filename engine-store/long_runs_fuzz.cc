// Fuzz target: the engine's text paths on long runs (clang's libFuzzer; scripts/fuzz builds
// and runs it, each input under the time limit below).
//
// The input stands for a long text: byte 0 picks its length (512 bytes to 64 KiB), byte 1
// a term length, and the rest, split at its first line feed, a unit repeated to that length
// and a piece put once in its middle. On that text the full mask, the scrub and the short
// form run, and the tombstone matcher tests two forgotten terms: a window of the text's
// casefold as long as half the text, and a short run of the unit. A stall on any of them
// is a finding (the time limit); so are these failed properties:
//   - masking the mask's output again gives the same output;
//   - scrub and maskShort keep to their cap, in code points;
//   - the matcher finds the window that was forgotten.
//
// Timeout: 10
// Seeds: tests/fixtures/engine-store/long-runs/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "engine-core/py_str.h"
#include "engine-mask/oracle_mask.h"
#include "engine-store/tombstones.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The mask's expressions are compiled once per process, at its first use; that happens here,
// before the inputs and their time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)tavrel::engine::OracleMask().mask("warm up: a@b.example");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::engine;
  if (size < 3 || size > 4096) return 0;
  const size_t length = size_t{512} << (data[0] % 8);
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = rest.find('\n');
  const std::string unit = rest.substr(0, cut);
  const std::string piece = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  if (unit.empty()) return 0;
  std::string text;
  text.reserve(length + unit.size() + piece.size());
  while (text.size() < length / 2) text += unit;
  text += piece;
  while (text.size() < length) text += unit;

  const OracleMask mask;
  const std::string once = mask.mask(text);
  check(mask.mask(once) == once);
  const int64_t cap = 1 + data[1];
  check(PyStr(mask.scrub(text, cap)).len() <= cap);
  check(PyStr(mask.maskShort(text, cap)).len() <= cap);

  const PyStr folded = PyStr(text).casefold();
  const PyStr window = folded.slice(folded.len() / 4, folded.len() / 4 + folded.len() / 2);
  PyStr shortRun = PyStr(unit).casefold();
  while (shortRun.len() < data[1]) shortRun = PyStr(shortRun.string() + unit).casefold();
  std::map<int64_t, std::set<std::string>> hashes;
  hashes[window.len()].insert(StoreForget::tombstoneHash(window.string(), "k"));
  hashes[shortRun.len()].insert(StoreForget::tombstoneHash(shortRun.string(), "k"));
  const TombstoneMatcher matcher("k", hashes);
  check(window.len() == 0 || matcher.holds(text));
  matcher.holds(piece + text);
  return 0;
}
