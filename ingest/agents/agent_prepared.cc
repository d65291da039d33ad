#include "ingest/agents/agent_prepared.h"

namespace tavrel::ingest {

namespace {
thread_local const AgentPrepared* boundPrepared = nullptr;
thread_local AgentPrepRecorder* boundRecorder = nullptr;

// Equal, or equal but for one trailing line feed on one side.
bool sameLine(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) return a == b;
  if (a.size() + 1 == b.size()) return b.back() == '\n' && b.substr(0, a.size()) == a;
  if (b.size() + 1 == a.size()) return a.back() == '\n' && a.substr(0, b.size()) == b;
  return false;
}
}  // namespace

const AgentPrepared::Record* AgentPrepared::record(std::string_view line) const {
  for (const Record& r : records) {
    if (r.line == line) return &r;
  }
  return nullptr;
}

const std::array<bool, kAgentMarkCount>* AgentPrepared::marks(std::string_view line) const {
  for (const Scan& s : scans) {
    if (sameLine(s.line, line)) return &s.marks;
  }
  return nullptr;
}

const std::string* AgentPrepared::kiroRaw(std::string_view content,
                                          const std::vector<std::string>& pastes) const {
  for (const KiroRaw& k : kiro) {
    if (k.content == content && k.pastes == pastes) return &k.output;
  }
  return nullptr;
}

bool AgentPrepared::covers(const std::vector<std::string_view>& lines) const {
  for (std::string_view line : lines) {
    if (!record(line)) return false;
  }
  return true;
}

const AgentPrepared* AgentPrepared::current() { return boundPrepared; }
AgentPrepRecorder* AgentPrepared::recording() { return boundRecorder; }

AgentPrepared::Binding::Binding(std::shared_ptr<const AgentPrepared> prepared)
    : prepared_(std::move(prepared)), outer_(boundPrepared) {
  boundPrepared = prepared_.get();
}
AgentPrepared::Binding::~Binding() { boundPrepared = outer_; }

AgentPrepared::Recording::Recording(AgentPrepRecorder* recorder) : outer_(boundRecorder) {
  boundRecorder = recorder;
}
AgentPrepared::Recording::~Recording() { boundRecorder = outer_; }

void AgentPrepRecorder::record(std::string_view line, std::optional<engine::PyJSONObject> record,
                               std::optional<AgentBad> bad) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.records.push_back({std::string(line), std::move(record), bad});
}

void AgentPrepRecorder::prompt(std::string_view input, std::optional<engine::MaskedText> output) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.prompts.push_back({std::string(input), std::move(output)});
}

void AgentPrepRecorder::reply(std::string_view input, std::optional<AgentPrepared::Reply> output) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.replies.push_back({std::string(input), std::move(output)});
}

void AgentPrepRecorder::body(std::string_view input, std::optional<engine::MaskedText> output) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.bodies.push_back({std::string(input), std::move(output)});
}

void AgentPrepRecorder::scan(std::string_view line,
                             const std::array<bool, kAgentMarkCount>& marks) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.scans.push_back({std::string(line), marks});
}

void AgentPrepRecorder::image(std::string_view input, int64_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.images.push_back({std::string(input), count});
}

void AgentPrepRecorder::skip(std::string_view input, bool leftOut) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.skips.push_back({std::string(input), leftOut});
}

void AgentPrepRecorder::shell(std::string_view input, bool shellOrCommand) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.shells.push_back({std::string(input), shellOrCommand});
}

void AgentPrepRecorder::kiro(std::string_view content, const std::vector<std::string>& pastes,
                             std::string output) {
  std::lock_guard<std::mutex> hold(lock_);
  lists_.kiro.push_back({std::string(content), pastes, std::move(output)});
}

std::shared_ptr<const AgentPrepared> AgentPrepRecorder::prepared() const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::make_shared<const AgentPrepared>(lists_);
}

}  // namespace tavrel::ingest
