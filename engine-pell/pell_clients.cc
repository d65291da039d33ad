#include "engine-pell/pell_clients.h"

#include "engine-core/py_str.h"
#include "engine-pell/golden_rows.h"
#include "engine-pell/pell_types.h"

namespace tavrel::engine {

PellResponse GatewayPellClient::send(const PellRequest& request) {
  return PellClients::gateway(*transport_, request);
}

// ---- Replay ----

ReplayPellClient::ReplayPellClient(const std::vector<PellDecisionRecord>& journal, bool strict)
    : strict_(strict) {
  index_.load(journal);
}

ReplayPellClient ReplayPellClient::fromGolden(std::string_view goldenJournal, bool strict) {
  return ReplayPellClient(PellJournalFormat::goldenRows(goldenJournal), strict);
}

PellResponse ReplayPellClient::send(const PellRequest& request) {
  return PellClients::replay(index_, strict_, request);
}

PellMissReport ReplayPellClient::missReport(const PellRequest& request) const {
  return PellClients::missReport(index_, request);
}

PellResponse PellClients::replay(const PellJournalIndex& index, bool strict,
                                 const PellRequest& request) {
  const PellDecisionRecord* row = index.firstAnswered(request.inputHash());
  if (!row) {
    if (strict) throw PellReplayMiss(missReport(index, request));
    throw PellFailure::cacheMiss(request.inputHash());
  }
  PellResponse r;
  r.answers = PyJSON::load(row->answers, std::nullopt).value_or(PyJSON());
  r.model = row->model;
  r.inputTokens = row->inputTokens;
  r.outputTokens = row->outputTokens;
  r.costUSD = row->costUSD;
  r.latencyMS = row->latencyMS;
  r.replayed = *row;
  r.replayedRows = index.answered(request.inputHash());
  return r;
}

PellMissReport PellClients::missReport(const PellJournalIndex& index, const PellRequest& request) {
  PellMissReport report;
  report.purpose = request.purpose();
  report.promptVersion = request.promptVersion();
  report.subject = request.subject();
  report.inputHash = request.inputHash();
  report.state = request.state();
  const PellDecisionRecord* nearest = index.nearest(request.purpose(), request.subject());
  if (!nearest) return report;
  report.nearest = *nearest;
  std::optional<PyJSON> journalState;
  if (nearest->state) {
    try {
      journalState = PyJSON::parse(*nearest->state);
    } catch (const PyJSONError&) {
    }
  }
  if (!journalState) {
    report.stateDiff.push_back("$: the journal row's state is not JSON");
    return report;
  }
  PellJSONDiff::walk(request.state(), *journalState, "$", report.stateDiff);
  if (report.stateDiff.empty() && nearest->promptVersion != request.promptVersion()) {
    report.stateDiff.push_back("prompt_version: " + request.promptVersion() + " vs " +
                               nearest->promptVersion.value_or("null"));
  }
  if (report.stateDiff.empty() && nearest->questions &&
      *nearest->questions != request.questionsText()) {
    report.stateDiff.push_back(
        "questions differ: " + std::to_string(pellCodePoints(*nearest->questions)) + " vs " +
        std::to_string(pellCodePoints(request.questionsText())) + " code points");
  }
  return report;
}

std::string PellMissReport::description() const {
  std::string text = "Pell replay miss: " + purpose + "@" + promptVersion + " subject " +
                     subject.value_or("-") + " hash " + inputHash;
  if (!nearest) return text + "; no journal row has this purpose and subject";
  text += "; nearest row " + std::to_string(nearest->id) + " (" +
          nearest->promptVersion.value_or("-") + ", hash " + nearest->inputHash.value_or("-") + ")";
  if (stateDiff.empty()) return text + "; states equal (questions or version differ)";
  text += "; state differs at:\n  ";
  for (size_t i = 0; i < stateDiff.size(); ++i) {
    if (i) text += "\n  ";
    text += stateDiff[i];
  }
  return text;
}

// ---- JSON difference ----

std::string PellJSONDiff::show(const PyJSON& value) {
  std::string text;
  try {
    text = value.jdump();
  } catch (const PyJSONError&) {
    return "?";
  }
  if (pellCodePoints(text) <= 80) return text;
  return PyStr(text).slice(0, 79).string() + "\u2026";
}

void PellJSONDiff::walk(const PyJSON& a, const PyJSON& b, const std::string& path,
                        std::vector<std::string>& lines, size_t limit) {
  if (lines.size() >= limit) return;
  if (a.arrayValue() && b.arrayValue()) {
    const auto& as = *a.arrayValue();
    const auto& bs = *b.arrayValue();
    const size_t common = std::min(as.size(), bs.size());
    for (size_t i = 0; i < common; ++i) {
      walk(as[i], bs[i], path + "[" + std::to_string(i) + "]", lines, limit);
    }
    if (as.size() != bs.size() && lines.size() < limit) {
      lines.push_back(path + ": " + std::to_string(as.size()) + " items in the request, " +
                      std::to_string(bs.size()) + " in the journal");
    }
    return;
  }
  if (a.objectValue() && b.objectValue()) {
    const PyJSONObject& ao = *a.objectValue();
    const PyJSONObject& bo = *b.objectValue();
    for (size_t i = 0; i < ao.keys().size(); ++i) {
      if (lines.size() >= limit) return;
      const std::string& k = ao.keys()[i];
      if (const PyJSON* bv = bo.find(k)) {
        walk(ao.values()[i], *bv, path + "." + k, lines, limit);
      } else {
        lines.push_back(path + "." + k + ": only in the request (" + show(ao.values()[i]) + ")");
      }
    }
    for (size_t i = 0; i < bo.keys().size(); ++i) {
      if (lines.size() >= limit) return;
      const std::string& k = bo.keys()[i];
      if (!ao.find(k)) {
        lines.push_back(path + "." + k + ": only in the journal (" + show(bo.values()[i]) + ")");
      }
    }
    return;
  }
  if (!(a == b)) lines.push_back(path + ": " + show(a) + " vs " + show(b));
}

// ---- Fake ----

std::shared_ptr<FakePellClient> FakePellClient::answering(PyJSON answers) {
  return std::make_shared<FakePellClient>([answers = std::move(answers)](const PellRequest&) {
    PellResponse r;
    r.answers = answers;
    return r;
  });
}

PellResponse FakePellClient::send(const PellRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  return respond_(request);
}

std::vector<PellRequest> FakePellClient::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace tavrel::engine
