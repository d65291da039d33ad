// Results computed ahead of time, off the engine's actor, for long agent log lines and
// long texts: parsed records, marker flags, cleaned prompts, reply texts and bodies, image
// counts and the other text tests of the line importers.
//
// While an import step runs, the step binds its latest AgentPrepared on its thread
// (`AgentPrepared::Binding`); the record parser, the byte-marker tests and the text
// cleaning look a long input up there (`AgentPrepared::current()`) before computing it. A
// preparation binds a recorder instead (`AgentPrepared::Recording`), and every long-input
// computation it runs appends its result there; `AgentPrepRecorder::prepared()` turns the
// recorder into the value. A lookup that misses computes directly, so what the import
// writes never depends on whether a preparation took place.
//
//   auto recorder = std::make_shared<AgentPrepRecorder>();
//   {
//     AgentPrepared::Recording recording(recorder.get());
//     ... run the computations ...
//   }
//   std::shared_ptr<const AgentPrepared> prepared = recorder->prepared();
//   AgentPrepared::Binding bound(prepared);   // for the import step
//
// Lines are "long" from 16,384 bytes, texts from 16,384 UTF-8 bytes; only long inputs are
// looked up or recorded, except `scans`, which holds every prepared line. An AgentPrepared
// never changes once built and may be read from any thread; bindings are per thread, nest,
// and must be destroyed in reverse order on the thread that made them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "ingest/agents/agent_values.h"

namespace tavrel::ingest {

class AgentPrepRecorder;

// From this many bytes a line or text is long.
inline constexpr size_t kAgentLongInput = 16'384;
// The number of line markers (see AgentLineScan).
inline constexpr size_t kAgentMarkCount = 13;

struct AgentPrepared {
  struct Record {
    std::string line;
    std::optional<engine::PyJSONObject> record;
    std::optional<AgentBad> bad;
  };
  template <class Output>
  struct Text {
    std::string input;
    Output output;
  };
  struct Reply {
    engine::MaskedText text;
    int64_t chars = 0;
    friend bool operator==(const Reply&, const Reply&) = default;
  };
  struct Scan {
    std::string line;
    std::array<bool, kAgentMarkCount> marks{};
  };
  struct KiroRaw {
    std::string content;
    std::vector<std::string> pastes;
    std::string output;
  };

  std::vector<Record> records;
  std::vector<Text<std::optional<engine::MaskedText>>> prompts;
  std::vector<Text<std::optional<Reply>>> replies;
  std::vector<Text<std::optional<engine::MaskedText>>> bodies;
  std::vector<Scan> scans;
  std::vector<Text<int64_t>> images;
  std::vector<Text<bool>> skips;
  std::vector<Text<bool>> shells;
  std::vector<KiroRaw> kiro;

  // The first entry for exactly these line bytes.
  const Record* record(std::string_view line) const;
  // The marks of these line bytes, equal or equal but for one trailing line feed on either
  // side.
  const std::array<bool, kAgentMarkCount>* marks(std::string_view line) const;
  // The output for equal content and an equal list of pastes.
  const std::string* kiroRaw(std::string_view content,
                             const std::vector<std::string>& pastes) const;
  // The output of the first entry with this input; a found output may itself be none.
  template <class Output>
  static const Output* text(const std::vector<Text<Output>>& list, std::string_view input) {
    for (const auto& entry : list) {
      if (entry.input == input) return &entry.output;
    }
    return nullptr;
  }
  // Every line has a `records` entry.
  bool covers(const std::vector<std::string_view>& lines) const;

  // Runs every line through the parse, the marker scan and the text operations the line
  // importers will run, recording what concerns long inputs; never fails.
  static std::shared_ptr<const AgentPrepared> prepare(const std::vector<std::string>& lines,
                                                      const engine::TextMask& mask);
  // The text operations of one record, run for what they record; results and errors are
  // dropped.
  static void rehearse(const engine::PyJSONObject& record, const engine::TextMask& mask);

  // The value bound on the calling thread, or null.
  static const AgentPrepared* current();
  // The recorder bound on the calling thread, or null.
  static AgentPrepRecorder* recording();

  // Binds a prepared value (or none) on the calling thread until destroyed.
  class Binding {
   public:
    explicit Binding(std::shared_ptr<const AgentPrepared> prepared);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    std::shared_ptr<const AgentPrepared> prepared_;
    const AgentPrepared* outer_;
  };
  // Binds a recorder (or none) on the calling thread until destroyed; the recorder outlives
  // the binding.
  class Recording {
   public:
    explicit Recording(AgentPrepRecorder* recorder);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

   private:
    AgentPrepRecorder* outer_;
  };
};

// Collects results while a preparation runs; every append and prepared() take its lock.
class AgentPrepRecorder {
 public:
  void record(std::string_view line, std::optional<engine::PyJSONObject> record,
              std::optional<AgentBad> bad);
  void prompt(std::string_view input, std::optional<engine::MaskedText> output);
  void reply(std::string_view input, std::optional<AgentPrepared::Reply> output);
  void body(std::string_view input, std::optional<engine::MaskedText> output);
  void scan(std::string_view line, const std::array<bool, kAgentMarkCount>& marks);
  void image(std::string_view input, int64_t count);
  void skip(std::string_view input, bool leftOut);
  void shell(std::string_view input, bool shellOrCommand);
  void kiro(std::string_view content, const std::vector<std::string>& pastes, std::string output);
  // A copy of everything recorded so far.
  std::shared_ptr<const AgentPrepared> prepared() const;

 private:
  mutable std::mutex lock_;
  AgentPrepared lists_;
};

}  // namespace tavrel::ingest
