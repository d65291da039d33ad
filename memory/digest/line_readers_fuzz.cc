// Fuzz target: the line readers of the digest over captured window text.
//
// The first byte picks the window (app, session kind, focused value, truncation); the rest
// is the window text. Properties: every candidate's span lies inside the text and reads back
// as the candidate's text, numbers rise, candidates never exceed the limit, chat rows read
// back with a non-empty body, and the other readers take any bytes without failing.
//
// Seeds: tests/fixtures/memory/digest/*.txt tests/fixtures/cli/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory/digest/chat_rows.h"
#include "memory/digest/chrome_detector.h"
#include "memory/digest/journal_entry.h"
#include "memory/digest/line_index.h"
#include "memory/digest/line_stop_list.h"
#include "memory/digest/list_view_detector.h"
#include "memory/digest/session_baseline.h"
#include "platform/text.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

constexpr const char* kApps[] = {"net.whatsapp.WhatsApp", "com.apple.Notes", "com.apple.Terminal",
                                 "com.apple.finder"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  store::SnapshotRecord snapshot = store::SnapshotRecord::make(
      {.id = 1, .capturedAt = 1, .appBundleID = kApps[pick % 4], .text = text});
  snapshot.truncated = (pick & 4) != 0;
  if (pick & 8) snapshot.focusedValue = text.substr(0, text.size() / 2);
  const memory::LineContext context{
      (pick & 16) ? store::SessionKind::agent : store::SessionKind::screen, {"Mira"}};
  memory::LineIndexSettings settings;
  settings.selectMinChars = 1 + (pick >> 5);
  settings.selectMaxLines = 50;
  memory::ChromeHashes chrome;
  if (auto hash = memory::ChromeDetector::lineHash(text.substr(0, 40), 3, 200))
    chrome.insert(*hash);

  const std::vector<memory::IndexedLine> lines =
      memory::LineIndex::collect({snapshot, snapshot}, chrome, settings, context);
  int64_t previous = 0;
  for (const memory::IndexedLine& line : lines) {
    require(line.offset >= 0 && line.length > 0);
    require(static_cast<size_t>(line.offset + line.length) <= text.size());
    require(platform::replacingIllFormedUTF8(std::string_view(text).substr(
                static_cast<size_t>(line.offset), static_cast<size_t>(line.length))) == line.text);
    require(line.n > previous);
    previous = line.n;
  }
  require(memory::LineIndex::candidates({snapshot}, chrome, settings, context).size() <= 50);

  if (std::optional<memory::ChatRow> row = memory::ChatRow::read(text)) require(!row->body.empty());
  (void)memory::ChatRowTracker::messages(text);
  (void)memory::ChatRowTracker::messageBlock(text.substr(0, 16), text);
  (void)memory::ChatRowTracker::reply(text.substr(0, 16), text);
  (void)memory::ListViewDetector::isListURL(text);
  (void)memory::JournalEntry::isIntention(text);
  (void)memory::JournalEntry::heading(text.substr(text.size() / 2), text);
  (void)memory::LineStopList::isAgentProgress(text);
  (void)memory::LineStopList::isCountLabel(text);
  const std::string stripped = memory::ChromeDetector::strip(text, chrome, 3, 200);
  require(stripped.size() <= text.size());
  (void)memory::SessionBaseline::candidateLines(text);
  return 0;
}
