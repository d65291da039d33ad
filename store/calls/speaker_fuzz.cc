// Fuzz target: the speaker of every line of an agent's terminal pane or hook text.
//
// Properties: labelling never fails; it gives one line per line feed plus one, in order;
// each line's offset and length lie inside the text and the lines tile it (each line starts
// one byte after the previous one ends); a blank line is always agent progress.
//
// Seeds: tests/fixtures/store/calls/pane.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/calls/speaker_model.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<SpeakerModel::Line> lines = SpeakerModel::split(text);
  const std::vector<SpokenLine> pane = SpeakerModel::label(text);
  const std::vector<SpokenLine> hook = SpeakerModel::label(text, HookTextEvent::report);
  require(pane.size() == lines.size() && hook.size() == lines.size());
  int64_t expected = 0;
  for (size_t i = 0; i < pane.size(); ++i) {
    require(pane[i].index == static_cast<int64_t>(i));
    require(pane[i].offset == expected);
    require(pane[i].offset + pane[i].length <= static_cast<int64_t>(size));
    require(hook[i].offset == pane[i].offset && hook[i].length == pane[i].length);
    if (lines[i].isBlank) require(pane[i].speaker == LineSpeaker::agentProgress);
    expected = pane[i].offset + pane[i].length + 1;
  }
  require(expected == static_cast<int64_t>(size) + 1);
  return 0;
}
