// tavrel-test-flow-race: one of several processes racing on the flow store of one database,
// so that tests can see the store's writes hold across real processes.
//
//   tavrel-test-flow-race <mode> <database> <count>
//
// Opens the database, prints "ready", waits for a line on standard input (the start signal),
// runs its mode, prints its result line and exits 0:
//   step    <count> reducer steps, each raising the turn of the open session's first lane by
//           one and recording an observation keyed "<pid>-<i>"; prints "stepped <count>".
//   review  writes the review of the open session once, with a tip and its
//           "flow_session_ended" event; prints "written 1" or "written 0".
//   settle  tries to settle the work-reading reservations 1..<count>; prints "settled <n>"
//           with the number it settled.
//   rounds  <count> rounds of the session model, the first on the start signal and each next
//           one on a further line: ensure a session is open (at 1000 + 10 × round), then apply
//           the hook event "round-<i>" of the agent session "agent" to it; prints
//           "round <i> <session id> <applied | the refusal's word>", and "done" at the end (or
//           when its input ends).
//   flags   sets the working folder "/from/another/process" on the anchor of lane <count>
//           through the session model's flag merge; prints "flagged".
// Any failure prints "failed: <description>" and exits 1; bad arguments exit 2.
#include <unistd.h>

#include <iostream>
#include <string>

#include "flow/session/session_store.h"
#include "platform/platform_errors.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_reviews.h"
#include "store/flow/flow_sessions.h"
#include "store/flow/flow_work_context.h"
#include "store/tavrel_store.h"

namespace {

using namespace tavrel::store;

void say(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

int run(const std::string& mode, TavrelStore& store, int count) {
  if (mode == "step") {
    const std::string pid = std::to_string(::getpid());
    for (int i = 0; i < count; ++i) {
      const std::string key = pid + "-" + std::to_string(i);
      transactOpenFlowSession(store, key, [&](const std::optional<FlowSessionSnapshot>& s) {
        FlowWriteSet writes;
        if (!s || s->lanes.empty()) throw std::runtime_error("no open lane");
        FlowLaneRecord lane = s->lanes.front();
        ++lane.turn;
        writes.laneUpdates.push_back(lane);
        writes.observations.push_back({.laneID = *lane.id,
                                       .observedAt = lane.turn,
                                       .turn = lane.turn,
                                       .field = "run",
                                       .fromValue = "idle",
                                       .toValue = "running",
                                       .source = "hook:UserPromptSubmit",
                                       .channel = "hook",
                                       .providerEventKey = key});
        return std::pair{writes, 0};
      });
    }
    say("stepped " + std::to_string(count));
    return 0;
  }
  if (mode == "review") {
    std::optional<FlowSessionRecord> session = openFlowSession(store);
    if (!session) throw std::runtime_error("no open session");
    FlowReviewWrite write;
    write.review = {.sessionID = session->id, .builtAt = 1, .numbersJSON = "{}", .sourceIDs = "[]"};
    write.tip = TipRecord{.sessionID = session->id,
                          .kind = "agent_idle",
                          .headline = "h",
                          .numbersJSON = "{}",
                          .evidence = "[]",
                          .deepLink = "tavrel://page/automations"};
    write.event = {
        .sessionID = *session->id, .at = 1, .kind = "flow_session_ended", .propsJSON = "{}"};
    say(std::string("written ") + (insertFlowReviewOnce(store, write).written ? "1" : "0"));
    return 0;
  }
  if (mode == "settle") {
    int settled = 0;
    for (int id = 1; id <= count; ++id) {
      if (settleFlowWorkReading(store, id, 10, 5, std::nullopt, "m", "decision", 1'000'000)) {
        ++settled;
      }
    }
    say("settled " + std::to_string(settled));
    return 0;
  }
  if (mode == "rounds") {
    tavrel::flow::FlowSessionStore sessions(store);
    for (int i = 0; i < count; ++i) {
      std::string line;
      if (i > 0 && !std::getline(std::cin, line)) break;
      using namespace tavrel::flow;
      const int64_t now = 1000 + 10 * int64_t{i};
      const FlowSession open = sessions.ensureOpen(now);
      const FlowLaneProposal proposal{
          .kind = FlowLaneKind::agent,
          .title = "agent",
          .anchor = LaneAnchor{.app = "com.apple.Terminal", .cwd = "/src"},
          .providerSessionID = "agent"};
      const FlowStep step = sessions.apply(
          FlowObservation::run(FlowRun::running, std::nullopt, "agent",
                               FlowSource::hook("UserPromptSubmit"), FlowChannel::hook,
                               "round-" + std::to_string(i), std::nullopt, std::nullopt, now,
                               std::nullopt, false, proposal),
          open);
      std::string outcome = "applied";
      for (const FlowEffect& e : step.effects) {
        if (e.kind == FlowEffect::Kind::refuse) outcome = std::string(tavrel::enumText(e.refusal));
      }
      say("round " + std::to_string(i) + " " + std::to_string(open.id) + " " + outcome);
    }
    say("done");
    return 0;
  }
  if (mode == "flags") {
    using namespace tavrel::flow;
    FlowSessionStore sessions(store);
    const std::optional<FlowSession> open = sessions.loadOpen();
    const FlowLane* lane = open ? open->findLane(count) : nullptr;
    if (!lane) throw std::runtime_error("no such lane");
    LaneAnchor anchor = lane->anchor;
    anchor.cwd = "/from/another/process";
    sessions.setFlags(*lane, std::nullopt, std::nullopt, std::nullopt, anchor, std::nullopt);
    say("flagged");
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr
        << "usage: tavrel-test-flow-race step|review|settle|rounds|flags <database> <count>\n";
    return 2;
  }
  try {
    std::unique_ptr<TavrelStore> store = TavrelStore::open(argv[2]);
    say("ready");
    std::string line;
    std::getline(std::cin, line);
    return run(argv[1], *store, std::stoi(argv[3]));
  } catch (const tavrel::Error& e) {
    say("failed: " + e.description());
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
