#include "engine-store/zuzud_records.h"

namespace tavrel::engine {

namespace {

// ---- reading a cell by the field's kind

int64_t integerZuzudRecords(const StoreRow& r, const char* col, int64_t fallback) {
  const int64_t* v = r.cell(col).intValue();
  return v ? *v : fallback;
}

std::optional<int64_t> optInteger(const StoreRow& r, const char* col) { return r.int_(col); }

double numberZuzudRecords(const StoreRow& r, const char* col) { return r.number(col).value_or(0); }

std::optional<double> optNumber(const StoreRow& r, const char* col) { return r.number(col); }

std::string word(const StoreRow& r, const char* col) { return r.string(col).value_or(""); }

template <typename W>
W vocab(const StoreRow& r, const char* col) {
  return W(word(r, col));
}

std::optional<std::string> optWord(const StoreRow& r, const char* col) { return r.string(col); }

std::optional<MaskedText> optText(const StoreRow& r, const char* col) { return r.masked(col); }

std::optional<MaskedJSON> optJSON(const StoreRow& r, const char* col) { return r.json(col); }

bool flag(const StoreRow& r, const char* col) {
  const int64_t* v = r.cell(col).intValue();
  return v != nullptr && *v != 0;
}

// ---- binding a field by its kind

StoreValue bindWord(const std::string& w) {
  return w.empty() ? StoreValue() : StoreValue(MaskedText::trusted(w));
}

StoreValue bindWord(const std::optional<std::string>& w) { return w ? bindWord(*w) : StoreValue(); }

}  // namespace

ZuzudItem::ZuzudItem(const StoreRow& r)
    : taskID(integerZuzudRecords(r, "task_id", 0)),
      taskKey(optText(r, "task_key")),
      origin(vocab<ZuzudItemOrigin>(r, "origin")),
      kind(vocab<ZuzudItemKind>(r, "kind")),
      parentID(optInteger(r, "parent_id")),
      state(vocab<ZuzudItemState>(r, "state")),
      rank(optInteger(r, "rank")),
      band(optWord(r, "band")),
      title(optText(r, "title")),
      why(optText(r, "why")),
      sourceKind(optWord(r, "source_kind")),
      sourceRef(optText(r, "source_ref")),
      sourceMoment(optText(r, "source_moment")),
      sourceT(optNumber(r, "source_t")),
      anchorT(optNumber(r, "anchor_t")),
      anchorEndT(optNumber(r, "anchor_end_t")),
      due(optNumber(r, "due")),
      expiresT(optNumber(r, "expires_t")),
      waitingOn(optText(r, "waiting_on")),
      waitingSince(optNumber(r, "waiting_since")),
      reviewedT(optNumber(r, "reviewed_t")),
      pointerURL(optText(r, "pointer_url")),
      closesWhen(optText(r, "closes_when")),
      closeSpec(optJSON(r, "close_spec")),
      links(optJSON(r, "links")),
      marks(optWord(r, "marks")),
      until(optNumber(r, "until")),
      mergedInto(optInteger(r, "merged_into")),
      closedT(optNumber(r, "closed_t")),
      closeOutcome(optWord(r, "close_outcome")),
      closeEvidence(optJSON(r, "close_evidence")),
      idemKey(optText(r, "idem_key")),
      version(integerZuzudRecords(r, "version", 1)),
      decisionID(optInteger(r, "decision_id")),
      userEdited(flag(r, "user_edited")),
      tCreated(optNumber(r, "t_created")),
      tUpdated(optNumber(r, "t_updated")) {}

StoreBindings ZuzudItem::bindings() const {
  return {{"task_id", taskID},
          {"task_key", StoreValue::textOrNull(taskKey)},
          {"origin", bindWord(origin.rawValue)},
          {"kind", bindWord(kind.rawValue)},
          {"parent_id", StoreValue::intOrNull(parentID)},
          {"state", bindWord(state.rawValue)},
          {"rank", StoreValue::intOrNull(rank)},
          {"band", bindWord(band)},
          {"title", StoreValue::textOrNull(title)},
          {"why", StoreValue::textOrNull(why)},
          {"source_kind", bindWord(sourceKind)},
          {"source_ref", StoreValue::textOrNull(sourceRef)},
          {"source_moment", StoreValue::textOrNull(sourceMoment)},
          {"source_t", StoreValue::doubleOrNull(sourceT)},
          {"anchor_t", StoreValue::doubleOrNull(anchorT)},
          {"anchor_end_t", StoreValue::doubleOrNull(anchorEndT)},
          {"due", StoreValue::doubleOrNull(due)},
          {"expires_t", StoreValue::doubleOrNull(expiresT)},
          {"waiting_on", StoreValue::textOrNull(waitingOn)},
          {"waiting_since", StoreValue::doubleOrNull(waitingSince)},
          {"reviewed_t", StoreValue::doubleOrNull(reviewedT)},
          {"pointer_url", StoreValue::textOrNull(pointerURL)},
          {"closes_when", StoreValue::textOrNull(closesWhen)},
          {"close_spec", StoreValue::jsonOrNull(closeSpec)},
          {"links", StoreValue::jsonOrNull(links)},
          {"marks", bindWord(marks)},
          {"until", StoreValue::doubleOrNull(until)},
          {"merged_into", StoreValue::intOrNull(mergedInto)},
          {"closed_t", StoreValue::doubleOrNull(closedT)},
          {"close_outcome", bindWord(closeOutcome)},
          {"close_evidence", StoreValue::jsonOrNull(closeEvidence)},
          {"idem_key", StoreValue::textOrNull(idemKey)},
          {"version", version},
          {"decision_id", StoreValue::intOrNull(decisionID)},
          {"user_edited", StoreValue(userEdited)},
          {"t_created", StoreValue::doubleOrNull(tCreated)},
          {"t_updated", StoreValue::doubleOrNull(tUpdated)}};
}

ZuzudDecision::ZuzudDecision(const StoreRow& r)
    : id(optInteger(r, "id")),
      t(numberZuzudRecords(r, "t")),
      wake(word(r, "wake")),
      lane(word(r, "lane")),
      triggerRefs(optJSON(r, "trigger_refs")),
      tSignal(optNumber(r, "t_signal")),
      tSeen(optNumber(r, "t_seen")),
      tIngest(optNumber(r, "t_ingest")),
      model(optWord(r, "model")),
      effort(optWord(r, "effort")),
      promptVersion(optWord(r, "prompt_version")),
      stopReason(optWord(r, "stop_reason")),
      outcome(optWord(r, "outcome")),
      ops(optJSON(r, "ops")),
      refused(optJSON(r, "refused")),
      reason(optText(r, "reason")),
      rounds(optInteger(r, "rounds")),
      toolCalls(optInteger(r, "tool_calls")),
      tokensIn(optInteger(r, "tokens_in")),
      tokensOut(optInteger(r, "tokens_out")),
      cacheRead(optInteger(r, "cache_read")),
      cacheWrite(optInteger(r, "cache_write")),
      ms(optNumber(r, "ms")),
      cpuMs(optNumber(r, "cpu_ms")),
      bytesWritten(optInteger(r, "bytes_written")),
      costUSD(optNumber(r, "cost_usd")),
      requestID(optWord(r, "request_id")),
      error(optText(r, "error")),
      readRefs(optJSON(r, "read_refs")) {}

StoreBindings ZuzudDecision::bindings() const {
  return {{"t", t},
          {"wake", bindWord(wake)},
          {"lane", bindWord(lane)},
          {"trigger_refs", StoreValue::jsonOrNull(triggerRefs)},
          {"t_signal", StoreValue::doubleOrNull(tSignal)},
          {"t_seen", StoreValue::doubleOrNull(tSeen)},
          {"t_ingest", StoreValue::doubleOrNull(tIngest)},
          {"model", bindWord(model)},
          {"effort", bindWord(effort)},
          {"prompt_version", bindWord(promptVersion)},
          {"stop_reason", bindWord(stopReason)},
          {"outcome", bindWord(outcome)},
          {"ops", StoreValue::jsonOrNull(ops)},
          {"refused", StoreValue::jsonOrNull(refused)},
          {"reason", StoreValue::textOrNull(reason)},
          {"rounds", StoreValue::intOrNull(rounds)},
          {"tool_calls", StoreValue::intOrNull(toolCalls)},
          {"tokens_in", StoreValue::intOrNull(tokensIn)},
          {"tokens_out", StoreValue::intOrNull(tokensOut)},
          {"cache_read", StoreValue::intOrNull(cacheRead)},
          {"cache_write", StoreValue::intOrNull(cacheWrite)},
          {"ms", StoreValue::doubleOrNull(ms)},
          {"cpu_ms", StoreValue::doubleOrNull(cpuMs)},
          {"bytes_written", StoreValue::intOrNull(bytesWritten)},
          {"cost_usd", StoreValue::doubleOrNull(costUSD)},
          {"request_id", bindWord(requestID)},
          {"error", StoreValue::textOrNull(error)},
          {"read_refs", StoreValue::jsonOrNull(readRefs)}};
}

ZuzudInboxEntry::ZuzudInboxEntry(const StoreRow& r)
    : id(optInteger(r, "id")),
      t(numberZuzudRecords(r, "t")),
      kind(word(r, "kind")),
      client(optText(r, "client")),
      session(optText(r, "session")),
      ref(optText(r, "ref")),
      priority(integerZuzudRecords(r, "priority", 0)),
      payload(optJSON(r, "payload")),
      state(vocab<ZuzudInboxState>(r, "state")),
      wakeID(optInteger(r, "wake_id")),
      tDone(optNumber(r, "t_done")) {}

StoreBindings ZuzudInboxEntry::bindings() const {
  return {{"t", t},
          {"kind", bindWord(kind)},
          {"client", StoreValue::textOrNull(client)},
          {"session", StoreValue::textOrNull(session)},
          {"ref", StoreValue::textOrNull(ref)},
          {"priority", priority},
          {"payload", StoreValue::jsonOrNull(payload)},
          {"state", bindWord(state.rawValue)},
          {"wake_id", StoreValue::intOrNull(wakeID)},
          {"t_done", StoreValue::doubleOrNull(tDone)}};
}

PlaybookRule::PlaybookRule(const StoreRow& r)
    : id(optInteger(r, "id")),
      origin(vocab<PlaybookRuleOrigin>(r, "origin")),
      state(vocab<PlaybookRuleState>(r, "state")),
      effect(optWord(r, "effect")),
      text(optText(r, "text")),
      scope(optJSON(r, "scope")),
      evidence(optJSON(r, "evidence")),
      confidence(optNumber(r, "confidence")),
      hits(integerZuzudRecords(r, "hits", 0)),
      lastHitT(optNumber(r, "last_hit_t")),
      saidID(optInteger(r, "said_id")),
      decisionID(optInteger(r, "decision_id")),
      version(integerZuzudRecords(r, "version", 1)),
      tCreated(optNumber(r, "t_created")),
      tUpdated(optNumber(r, "t_updated")) {}

StoreBindings PlaybookRule::bindings() const {
  return {{"origin", bindWord(origin.rawValue)},
          {"state", bindWord(state.rawValue)},
          {"effect", bindWord(effect)},
          {"text", StoreValue::textOrNull(text)},
          {"scope", StoreValue::jsonOrNull(scope)},
          {"evidence", StoreValue::jsonOrNull(evidence)},
          {"confidence", StoreValue::doubleOrNull(confidence)},
          {"hits", hits},
          {"last_hit_t", StoreValue::doubleOrNull(lastHitT)},
          {"said_id", StoreValue::intOrNull(saidID)},
          {"decision_id", StoreValue::intOrNull(decisionID)},
          {"version", version},
          {"t_created", StoreValue::doubleOrNull(tCreated)},
          {"t_updated", StoreValue::doubleOrNull(tUpdated)}};
}

ZuzudTombstone::ZuzudTombstone(const StoreRow& r)
    : id(integerZuzudRecords(r, "id", 0)),
      scope(vocab<ZuzudTombstoneScope>(r, "scope")),
      key(optText(r, "key").value_or(MaskedText())),
      t(optNumber(r, "t")),
      by(optWord(r, "by")),
      saidID(optInteger(r, "said_id")) {}

namespace ZuzudRef {

namespace {
MaskedText prefixed(const char* prefix, int64_t id) {
  std::string s;
  s.reserve(24);
  s += prefix;
  s += std::to_string(id);
  return MaskedText::trusted(std::move(s));
}
}  // namespace

MaskedText candidate(int64_t id) { return prefixed("cand:", id); }
MaskedText obligation(int64_t id) { return prefixed("obl:", id); }
MaskedText task(int64_t id) { return prefixed("task:", id); }
MaskedText sourceEvent(int64_t id) { return prefixed("src:", id); }
MaskedText rule(int64_t id) { return prefixed("rule:", id); }

MaskedText session(const MaskedText& client, const MaskedText& session) {
  std::string s;
  s.reserve(7 + client.string().size() + session.string().size());
  s += "agent:";
  s += client.string();
  s += ':';
  s += session.string();
  return MaskedText::trusted(std::move(s));
}

const std::vector<std::string>& rowKeys() {
  static const std::vector<std::string> keys = {"task_id", "parent_id", "merged_into"};
  return keys;
}

}  // namespace ZuzudRef

}  // namespace tavrel::engine
