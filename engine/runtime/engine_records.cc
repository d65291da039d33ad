#include "engine/runtime/engine_records.h"

namespace tavrel::engine {

std::string EngineTickReasons::description() const {
  static constexpr std::pair<int64_t, const char*> kNames[] = {
      {start, "start"},   {snapshots, "snapshots"}, {connectedApps, "connected_apps"},
      {act, "act"},       {timer, "timer"},         {wake, "wake"},
      {manual, "manual"}, {signIn, "sign_in"}};
  std::string out;
  for (const auto& [member, name] : kNames) {
    if (!contains(member)) continue;
    if (!out.empty()) out += '+';
    out += name;
  }
  return out.empty() ? "none" : out;
}

bool EngineCommand::urgent() const {
  switch (kind()) {
    case Kind::forget:
    case Kind::erase:
    case Kind::drain:
      return false;
    default:
      return true;
  }
}

bool EngineCommand::keptWhileSignedOut() const {
  switch (kind()) {
    case Kind::flush:
    case Kind::erase:
    case Kind::listMode:
    case Kind::purge:
      return true;
    default:
      return false;
  }
}

void EngineCommand::fail(std::exception_ptr error) const {
  std::visit(
      [&](const auto& c) {
        if constexpr (requires { c.reply; }) c.reply.fail(error);
      },
      value_);
}

EngineCommandQueue::EngineCommandQueue(std::vector<EngineCommand> commands) {
  storage_.reserve(commands.size());
  for (auto& c : commands) storage_.emplace_back(std::move(c));
}

EngineCommand EngineCommandQueue::pop() {
  EngineCommand command = std::move(*storage_[head_]);
  storage_[head_].reset();
  ++head_;
  size_t pending = storage_.size() - head_;
  if (head_ >= 512 && head_ >= pending) {
    std::vector<std::optional<EngineCommand>> live;
    live.reserve(pending);
    for (size_t i = head_; i < storage_.size(); ++i) live.push_back(std::move(storage_[i]));
    storage_ = std::move(live);
    head_ = 0;
  }
  return command;
}

std::vector<const EngineCommand*> EngineCommandQueue::elements() const {
  std::vector<const EngineCommand*> out;
  for (size_t i = head_; i < storage_.size(); ++i)
    if (storage_[i]) out.push_back(&*storage_[i]);
  return out;
}

std::vector<EngineCommand> EngineCommandQueue::takeAll() {
  std::vector<EngineCommand> out;
  for (size_t i = head_; i < storage_.size(); ++i)
    if (storage_[i]) out.push_back(std::move(*storage_[i]));
  storage_.clear();
  head_ = 0;
  return out;
}

}  // namespace tavrel::engine
