// Fuzz target: the send text rules over arbitrary texts.
//
// The input is split at NUL bytes into an old field text, a new field text and a block text
// (decoded as UTF-8 with replacement). Properties: a cleared text has words, is stripped and
// is no longer than the old text; a block match scores between 0 and 1 and matches only at
// 0.7 or more; the words of the cleared text located in the block text by their fingerprint
// come back as a span inside the block text whose words are the cleared words, with at most
// SendsFix::maxTries fingerprints computed.
//
// Seed lines: tests/fixtures/ingest/sends-python.golden
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine-core/fingerprint.h"
#include "ingest/capture/send_rules.h"
#include "ingest/sends_settings.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

std::string_view part(std::string_view& rest) {
  size_t nul = rest.find('\0');
  std::string_view head = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::ingest;
  using tavrel::engine::PyStr;
  if (size > 20000) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const PyStr before(part(rest)), after(part(rest)), block(part(rest));

  std::optional<PyStr> cleared = Sends::clearedText(before, after, {PyStr("Message")});
  if (cleared) {
    require(!Sends::words(cleared).empty());
    require(cleared->strip() == *cleared);
    require(cleared->len() <= before.len());
  }
  const std::vector<PyStr> cw = Sends::words(cleared);
  auto [score, ok] = Sends::blockMatch(cw, block);
  require(score >= 0 && score <= 1);
  require(!ok || score >= 0.7);

  if (!cw.empty() && cw.size() <= 64) {
    Sends::ClearedField record;
    record.print = tavrel::engine::SendPrint::of(cw, "key");
    auto [low, high] = tavrel::engine::SendPrint::bucket(static_cast<int64_t>(cw.size()));
    record.low = low;
    record.high = high;
    int64_t budget = 0;
    auto span = Sends::locate(record, block, "key", budget);
    require(budget <= SendsFix::maxTries + 1);
    if (span) {
      require(0 <= span->first && span->first < span->second && span->second <= block.len());
      const std::vector<PyStr> found = Sends::words(block.slice(span->first, span->second));
      require(tavrel::engine::SendPrint::of(found, "key") == record.print);
    }
  }
  return 0;
}
