#include "flow/next_step/task_judge.h"

#include <algorithm>

namespace tavrel::flow::FlowTaskQueueJudge {

const std::array<std::pair<std::string_view, double>, 3> pricePerMillionInput = {{
    {"pell-1.13.0", 0.042},
    {"global.anthropic.claude-haiku-5-5", 0.1},
    {"gpt-5.5", 1.25},
}};

namespace {

using llm::JSONValue;

const std::vector<llm::DecisionOption>& kindOptions() {
  static const std::vector<llm::DecisionOption> options = {
      {"main",
       "Somebody or something is waiting on this person for this row right now: an agent blocked "
       "on their answer or their permission, a turn that ended and nobody has looked at it, a "
       "deadline, a row they pinned themselves, or a promise that is past due."},
      {"secondary",
       "Real work of theirs that nobody is waiting on: something they were in, something they "
       "have open, something they will come back to when they choose."},
      {"noise",
       "Not a task at all: a window that happens to be open, a file name, a shell prompt, or a "
       "row nothing has ever confirmed is work."},
  };
  return options;
}

const std::vector<llm::DecisionOption>& statusOptions() {
  static const std::vector<llm::DecisionOption> options = {
      {"waiting_on_me",
       "It needs this person next: it finished, it stopped, it is blocked on their answer or "
       "their permission, or it is past due."},
      {"in_progress",
       "This person is on it: it is on their screen now, they touched it in the last few "
       "minutes, or an agent is running on it."},
      {"done", "It is over: nothing has moved on it for two days and nothing is pending on it."},
  };
  return options;
}

std::string_view cameFrom(const FlowTaskCandidate& c) {
  if (c.next && c.next->act == FlowNextAct::planned) return "a plan they typed themselves today";
  switch (c.source) {
    case FlowTaskSource::lane:
      return "a window or an agent that is open";
    case FlowTaskSource::promised:
      return "something they said they would do";
    case FlowTaskSource::screen:
      return "what is on their screen right now";
    case FlowTaskSource::list:
      return "a list of their own";
  }
  return "a list of their own";
}

std::string_view whatComesNext(FlowNextAct act) {
  switch (act) {
    case FlowNextAct::replyToAgent:
      return "the agent asked them something and stopped";
    case FlowNextAct::goToDocument:
      return "they said they would work on a document the agent named, and it is ready";
    case FlowNextAct::nothingYet:
      return "the agent finished and asked nothing";
    case FlowNextAct::planned:
      return "a line of the plan they typed today";
  }
  return "";
}

std::string_view waitingFor(FlowPending pending) {
  switch (pending) {
    case FlowPending::turnEnded:
      return "a turn that ended and nobody has judged";
    case FlowPending::needsInput:
      return "this person's answer";
    case FlowPending::needsPermission:
      return "this person's permission";
    case FlowPending::reviewRequested:
      return "a review this person was asked for";
    case FlowPending::due:
      return "it is past due";
    case FlowPending::soon:
      return "it is due soon";
    case FlowPending::none:
      break;
  }
  return "";
}

JSONValue rowObject(const FlowTaskCandidate& c, int64_t n, int64_t now) {
  std::vector<JSONValue::Member> m;
  m.emplace_back("n", JSONValue(n));
  m.emplace_back("title", JSONValue(c.title));
  m.emplace_back("app", JSONValue(c.app));
  m.emplace_back("came_from", JSONValue(cameFrom(c)));
  if (c.next) m.emplace_back("what_comes_next", JSONValue(whatComesNext(c.next->act)));
  if (c.pending != FlowPending::none && !(c.next && c.next->act == FlowNextAct::nothingYet)) {
    m.emplace_back("waiting_for", JSONValue(waitingFor(c.pending)));
  }
  if (c.run != FlowRun::unknown) m.emplace_back("agent", JSONValue(enumText(c.run)));
  if (c.focus == FlowFocus::front) m.emplace_back("on_screen_now", JSONValue(true));
  if (c.pinned) m.emplace_back("pinned_by_the_person", JSONValue(true));
  if (c.byHand) m.emplace_back("done_by_hand", JSONValue(true));
  if (c.unconfirmed) m.emplace_back("nothing_has_confirmed_this_is_work", JSONValue(true));
  if (c.count > 1) m.emplace_back("sentences_rolled_up", JSONValue(c.count));
  if (c.waitingSince && *c.waitingSince <= now) {
    m.emplace_back("waiting_since", JSONValue(FlowTaskQueue::since(*c.waitingSince, now)));
  }
  if (c.lastTouchedAt && *c.lastTouchedAt <= now) {
    m.emplace_back("last_touched", JSONValue(FlowTaskQueue::since(*c.lastTouchedAt, now)));
  }
  if (!c.lines.empty()) {
    JSONValue::Array lines;
    for (size_t i = 0; i < c.lines.size() && i < FlowTaskQueue::evidenceLines; ++i) {
      lines.emplace_back(c.lines[i]);
    }
    m.emplace_back("lines", JSONValue(std::move(lines)));
  }
  return JSONValue::object(std::move(m));
}

const llm::DecisionAnswer* answerOf(const llm::DecisionResponse& response, Field field, int64_t n) {
  auto found = response.answers.find(key(field, n));
  return found == response.answers.end() ? nullptr : &found->second;
}

}  // namespace

std::string key(Field field, int64_t row) {
  return std::string(enumText(field)) + "_" + std::to_string(row);
}

llm::DecisionQuestion rankQuestion(int64_t row) {
  return llm::DecisionQuestion::score(
      "Row " + std::to_string(row) + ": when should this person do it?",
      std::vector<std::string>(rankLevels.begin(), rankLevels.end()));
}

JSONValue state(const std::vector<FlowTaskCandidate>& rows, int64_t now) {
  JSONValue::Array objects;
  for (size_t i = 0; i < rows.size(); ++i) {
    objects.push_back(rowObject(rows[i], static_cast<int64_t>(i + 1), now));
  }
  return JSONValue::object(
      {{"what_this_is",
        JSONValue("Rows from one person's Mac: agents they started, work they have open, and "
                  "things they said they would do. Judge each row on its own.")},
       {"rows", JSONValue(std::move(objects))}});
}

std::optional<llm::DecisionRequest> request(const std::vector<FlowTaskCandidate>& rows, int64_t now,
                                            bool includeRank) {
  if (rows.empty()) return std::nullopt;
  std::vector<FlowTaskCandidate> taken(
      rows.begin(),
      rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), maxCandidates)));
  llm::DecisionRequest out;
  out.role = llm::ModelRole::flowSensor;
  out.state = state(taken, now);
  for (size_t i = 0; i < taken.size(); ++i) {
    auto n = static_cast<int64_t>(i + 1);
    std::string row = "Row " + std::to_string(n);
    out.questions.emplace_back(key(Field::kind, n),
                               llm::DecisionQuestion::choice(
                                   row + ": which of these three is true of it?", kindOptions()));
    out.questions.emplace_back(
        key(Field::status, n),
        llm::DecisionQuestion::choice(row + ": where has this row got to?", statusOptions()));
    if (includeRank) out.questions.emplace_back(key(Field::rank, n), rankQuestion(n));
  }
  return out;
}

std::optional<std::string> mostProbable(const llm::DecisionAnswer* answer, double atLeast) {
  if (!answer || answer->type() == llm::DecisionAnswer::Type::noul) return std::nullopt;
  const std::map<std::string, double>* probabilities = answer->probabilities();
  if (!probabilities || probabilities->empty() || answer->confidence().value_or(0) < atLeast) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  double top = 0;
  bool tied = false;
  for (const auto& [word, probability] : *probabilities) {
    if (!best || probability > top) {
      best = word;
      top = probability;
      tied = false;
    } else if (probability == top) {
      tied = true;
    }
  }
  return tied ? std::nullopt : best;
}

std::optional<double> score(const llm::DecisionAnswer* answer, double atLeast) {
  if (!answer || answer->type() != llm::DecisionAnswer::Type::score) return std::nullopt;
  if (answer->confidence().value_or(0) < atLeast) return std::nullopt;
  double value = answer->score().value_or(0) * 0.25;
  if (!(value > 0)) return 0.0;
  return std::min(value, 1.0);
}

std::map<std::string, FlowTaskJudgement> decode(
    const llm::DecisionResponse& response, const std::vector<FlowTaskCandidate>& candidates,
    const std::map<std::string, FlowTaskJudgement>& rules, double threshold) {
  std::map<std::string, FlowTaskJudgement> out;
  for (size_t i = 0; i < candidates.size() && i < maxCandidates; ++i) {
    const FlowTaskCandidate& c = candidates[i];
    auto n = static_cast<int64_t>(i + 1);
    auto rule = rules.find(c.id);
    if (rule == rules.end()) continue;
    FlowTaskJudgement judged = rule->second;
    if (!c.next) {
      if (auto word = mostProbable(answerOf(response, Field::kind, n), threshold)) {
        if (auto kind = enumFromText<FlowTaskKind>(*word)) judged.kind = *kind;
      }
      if (auto word = mostProbable(answerOf(response, Field::status, n), threshold)) {
        if (auto status = enumFromText<FlowTaskStatus>(*word)) judged.status = *status;
      }
      if (response.servedBy == llm::ServedBy::decision) {
        if (auto rank = score(answerOf(response, Field::rank, n), threshold)) judged.rank = *rank;
      }
    }
    out[c.id] = judged;
  }
  return out;
}

std::optional<double> cost(const llm::DecisionResponse& response) {
  for (const auto& [model, price] : pricePerMillionInput) {
    if (model == response.model.id) {
      return price * static_cast<double>(std::max<int64_t>(response.usage.inputTokens(), 0)) /
             1000000.0;
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::flow::FlowTaskQueueJudge
