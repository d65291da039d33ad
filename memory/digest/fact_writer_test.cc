#include "memory/digest/fact_writer.h"

#include <gtest/gtest.h>

#include "llm/llm_errors.h"
#include "memory/digest/fact_writer_test_support.h"
#include "memory/digest/memory_select.h"
#include "store/labels/decision_labels.h"
#include "store/memory/facts.h"
#include "store/memory/memory_test_support.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using store::FactKind;
using testing::ScriptedSelectClient;

IndexedLine numberedLine(int64_t n, std::string text, LineOrigin origin = LineOrigin::app) {
  IndexedLine l;
  l.n = n;
  l.snapshotID = 7;
  l.text = std::move(text);
  l.length = static_cast<int64_t>(l.text.size());
  l.origin = origin;
  return l;
}

int64_t requestUnits(const FactWriter::Call& call) {
  return FactWriter::utf16Length(MemorySelect::request(call.state, call.asked).json().jsonText());
}

TEST(FactWriterCalls, PacksByLinesAndByRequestSize) {
  MemoryConfig config;
  config.selectLinesPerCall = 50;
  config.selectMaxRequestChars = 1'000'000;  // the line limit binds, not the size
  std::vector<IndexedLine> lines;
  for (int i = 1; i <= 120; ++i)
    lines.push_back(numberedLine(i, "short line number " + std::to_string(i)));
  std::vector<FactWriter::Call> calls = FactWriter::calls(
      "com.example.app", "Title", store::SessionKind::screen, "", lines, std::nullopt, config);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].lines.size(), 50u);
  EXPECT_EQ(calls[1].lines.size(), 50u);
  EXPECT_EQ(calls[2].lines.size(), 20u);
  EXPECT_EQ(calls[2].asked, calls[2].lines);

  // A budget that holds a few lines: every request is measured on the real JSON text and
  // fits, and adding the next line would not.
  config.selectMaxRequestChars = requestUnits(calls[0]) / 12;
  calls = FactWriter::calls("com.example.app", "Title \u00e9\U0001F600", store::SessionKind::screen,
                            "summary \"quoted\" / slash", lines, "a chat", config);
  size_t total = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_LE(requestUnits(calls[i]), config.selectMaxRequestChars);
    total += calls[i].lines.size();
    if (i + 1 < calls.size()) {
      FactWriter::Call grown = calls[i];
      grown.asked.push_back(calls[i + 1].lines.front());
      grown.state = FactWriter::state("com.example.app", "Title \u00e9\U0001F600", "a chat",
                                      "summary \"quoted\" / slash", grown.asked);
      EXPECT_GT(requestUnits(grown), config.selectMaxRequestChars);
    }
  }
  EXPECT_EQ(total, 120u);
  EXPECT_GT(calls.size(), 3u);
}

TEST(FactWriterCalls, CutsALongLineAndDropsOneThatCannotFit) {
  MemoryConfig config;
  std::vector<IndexedLine> none;
  config.selectMaxRequestChars = 1;
  const int64_t empty = requestUnits(FactWriter::calls("a", {}, store::SessionKind::screen, "",
                                                       {numberedLine(1, "x")}, {},
                                                       [] {
                                                         MemoryConfig c;
                                                         return c;
                                                       }())
                                         .front());
  // Room for the line's question and about 40 characters of text.
  config.selectMaxRequestChars = empty + 40;
  const std::string longText(300, 'w');
  std::vector<FactWriter::Call> calls =
      FactWriter::calls("a", {}, store::SessionKind::screen, "",
                        {numberedLine(1, "first short line"), numberedLine(2, longText),
                         numberedLine(3, "third short line")},
                        {}, config);
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(calls[1].asked.size(), 1u);
  const std::string& cut = calls[1].asked[0].text;
  EXPECT_TRUE(cut.ends_with("\u2026"));
  EXPECT_LT(cut.size(), longText.size());
  EXPECT_EQ(calls[1].lines[0].text, longText);
  EXPECT_LE(requestUnits(calls[1]), config.selectMaxRequestChars);
  // One more character would not fit.
  FactWriter::Call longer = calls[1];
  longer.asked[0].text = std::string(cut.size() - 3 + 1, 'w') + "\u2026";
  longer.state = FactWriter::state("a", "", "a window the person was using", "", longer.asked);
  EXPECT_GT(requestUnits(longer), config.selectMaxRequestChars);

  // Not even selectMinChars characters fit: the line is dropped.
  config.selectMaxRequestChars = empty + 2;
  calls = FactWriter::calls("a", {}, store::SessionKind::screen, "", {numberedLine(1, longText)},
                            {}, config);
  EXPECT_TRUE(calls.empty());
}

TEST(FactWriterCalls, ThreeLineRequestWireForm) {
  MemoryConfig config;
  std::vector<FactWriter::Call> calls = FactWriter::calls(
      "com.apple.mail", "Inbox / Mira", store::SessionKind::screen, "Mira asked for the deck.",
      {numberedLine(3, "Send the deck by Friday", LineOrigin::counterpart),
       numberedLine(7, "Budget is $1,200", LineOrigin::app),
       numberedLine(12, "I'll send it tonight", LineOrigin::person)},
      "a chat or email with other people", config);
  ASSERT_EQ(calls.size(), 1u);
  const std::string wire = MemorySelect::request(calls[0].state, calls[0].asked).json().jsonText();
  const std::string question = MemorySelect::question().json().jsonText();
  EXPECT_EQ(wire,
            "{\"questions\":{\"line_12\":" + question + ",\"line_3\":" + question +
                ",\"line_7\":" + question +
                "},\"role\":\"memory_select\",\"state\":{\"app\":\"com.apple.mail\","
                "\"lines\":[{\"n\":3,\"o\":\"counterpart\",\"t\":\"Send the deck by Friday\"},"
                "{\"n\":7,\"o\":\"app\",\"t\":\"Budget is $1,200\"},"
                "{\"n\":12,\"o\":\"person\",\"t\":\"I'll send it tonight\"}],"
                "\"summary\":\"Mira asked for the deck.\",\"title\":\"Inbox / Mira\","
                "\"window\":\"a chat or email with other people\"}}");
  EXPECT_EQ(question.substr(0, 40), "{\"criteria\":{\"decision\":\"A choice made o");
  EXPECT_EQ(MemorySelect::policyVersion(), "ms-8742f381");
}

TEST(FactWriter, SmallRules) {
  struct Thin {
    std::string_view text;
    bool thin;
  };
  for (const Thin& c : std::initializer_list<Thin>{{"12.00", true},
                                                   {"12,000.00%", false},
                                                   {"----------", true},
                                                   {"Sprint 12", false},
                                                   {"$1,200.00", false},
                                                   {"12:45:07", true},
                                                   {"  EUR 1200 \n", false},
                                                   {"1234567890123", true}}) {
    EXPECT_EQ(FactWriter::isTooThin(c.text), c.thin) << c.text;
  }
  EXPECT_TRUE(
      FactWriter::isDelegated(LineOrigin::person, FactKind::taskMine, store::SessionKind::agent));
  EXPECT_FALSE(
      FactWriter::isDelegated(LineOrigin::person, FactKind::taskMine, store::SessionKind::screen));
  EXPECT_FALSE(
      FactWriter::isDelegated(LineOrigin::agent, FactKind::taskMine, store::SessionKind::agent));
  EXPECT_TRUE(FactWriter::bearsFollowup(FactKind::taskTheirs));
  EXPECT_FALSE(FactWriter::bearsFollowup(FactKind::taskAgent));
  EXPECT_EQ(FactWriter::refusalCategory(llm::LLMError::serverError(404, "")), "serverError(404)");
  EXPECT_TRUE(FactWriter::isRefusal(llm::LLMError::serverError(400, "")));
  EXPECT_FALSE(FactWriter::isRefusal(llm::LLMError::serverError(500, "")));
  EXPECT_FALSE(FactWriter::isRefusal(llm::LLMError::rateLimited(std::nullopt)));
  EXPECT_EQ(FactWriter::utf16Length("a\u00e9\u20ac\U0001F600"), 5);
  llm::JSONValue meta = FactWriter::meta({numberedLine(4, "abc", LineOrigin::person)});
  EXPECT_EQ(meta.jsonText(),
            "{\"4\":{\"length\":3,\"offset\":0,\"origin\":\"person\",\"revision\":0,"
            "\"snapshot_id\":7,\"text_hash\":\"\"}}");
}

// A session on a real database file.
struct SessionFixture {
  store::memtest::FileStore file;
  store::SessionRecord session;
  std::vector<store::SnapshotRecord> snapshots;
  MemoryConfig config;
  FollowupRules rules;

  explicit SessionFixture(const std::string& text,
                          store::SessionKind kind = store::SessionKind::screen,
                          const std::string& app = "com.example.mail") {
    store::SessionRecord s;
    s.startedAt = 1000;
    s.appBundleID = app;
    s.key = "k";
    s.kind = kind;
    const int64_t id = store::openSession(*file, s);
    store::insertSnapshot(*file, store::SnapshotRecord::make({.sessionID = id,
                                                              .capturedAt = 2000,
                                                              .appBundleID = app,
                                                              .appName = "App",
                                                              .text = text}));
    session = *store::session(*file, id);
    snapshots = store::snapshotsInSession(*file, id);
  }

  FactWriter::Outcome write(const LLMClient& client, int64_t now = 10'000) {
    return FactWriter(*file, client, config, rules).write(session, snapshots, {}, "", now);
  }
  std::vector<store::FactWithEvidence> facts() { return store::factsInSession(*file, *session.id); }
  int64_t count(const std::string& table) {
    return store::memtest::scalar(*file, "SELECT COUNT(*) FROM " + table);
  }
};

const std::string kMailText =
    "Please send the signed contract to Mira by Friday\n"
    "The launch date moved to March 3rd for everyone\n"
    "Unsubscribe from these emails at any time today\n"
    "I will review the budget draft before the call\n";

std::vector<ScriptedSelectClient::Rule> mailRules() {
  return {{"signed contract", "task_mine", 0.8},
          {"launch date", "fact", 0.69},
          {"budget draft", "task_theirs", 0.9}};
}

TEST(FactWriter, WritesFactsEvidenceLabelsAndFollowups) {
  SessionFixture f(kMailText);
  ScriptedSelectClient client;
  client.rules = mailRules();
  FactWriter::Outcome out = f.write(client);
  EXPECT_EQ(out.candidateLines, 4);
  EXPECT_EQ(out.chunks, 1);
  EXPECT_EQ(out.labelsWritten, 4);
  EXPECT_EQ(out.factsWritten, 3);
  EXPECT_EQ(out.factsByKind,
            (std::map<FactKind, int64_t>{
                {FactKind::fact, 1}, {FactKind::taskMine, 1}, {FactKind::taskTheirs, 1}}));
  EXPECT_EQ(out.coldFacts, 1);  // 0.69 under the warm threshold 0.7
  EXPECT_EQ(out.servedBy, llm::ServedBy::decision);
  EXPECT_FALSE(out.unserved);
  EXPECT_EQ(out.ledgerConfidences, 0);
  ASSERT_EQ(out.followups.size(), 2u);
  EXPECT_EQ(out.followups[0].kind, store::FollowupKind::todo);
  EXPECT_EQ(out.followups[0].owner, "me");
  EXPECT_EQ(out.followups[0].text, "Please send the signed contract to Mira by Friday");
  EXPECT_EQ(out.followups[1].kind, store::FollowupKind::commitment);
  EXPECT_EQ(out.followups[1].owner, "other");

  std::vector<store::FactWithEvidence> facts = f.facts();
  ASSERT_EQ(facts.size(), 3u);
  for (const store::FactWithEvidence& fact : facts) {
    ASSERT_EQ(fact.evidence.size(), 1u);
    EXPECT_EQ(fact.fact.policyVersion, MemorySelect::policyVersion());
    EXPECT_EQ(store::evidenceText(*f.file, fact.evidence[0]).has_value(), true);
  }
  EXPECT_EQ(*store::evidenceText(*f.file, facts[0].evidence[0]),
            "Please send the signed contract to Mira by Friday");
  EXPECT_EQ(f.count("decision_batches"), 1);
  EXPECT_EQ(f.count("decision_labels"), 4);
  EXPECT_EQ(
      store::memtest::scalar(*f.file, "SELECT COUNT(*) FROM decision_labels WHERE applied = 0"), 1);
}

TEST(FactWriter, RewriteUnderTheSamePolicyAsksNothing) {
  SessionFixture f(kMailText);
  ScriptedSelectClient client;
  client.rules = mailRules();
  FactWriter::Outcome first = f.write(client);
  ScriptedSelectClient silent;
  silent.fail = [](int, const llm::DecisionRequest&) {
    throw llm::LLMError::serverError(500, "must not be asked");
  };
  FactWriter::Outcome again = f.write(silent, 20'000);
  EXPECT_EQ(silent.calls.load(), 0);
  EXPECT_EQ(again.reusedLines, 4);
  EXPECT_EQ(again.chunks, 0);
  EXPECT_EQ(again.factsWritten, first.factsWritten);
  EXPECT_EQ(again.servedBy, llm::ServedBy::decision);
  EXPECT_EQ(f.facts().size(), 3u);
  EXPECT_EQ(f.count("decision_labels"), 4);
}

TEST(FactWriter, UnservedAndFailedWritesKeepTheEarlierFacts) {
  SessionFixture f(kMailText);
  ScriptedSelectClient client;
  client.rules = mailRules();
  f.write(client);
  const std::vector<store::FactWithEvidence> before = f.facts();
  ASSERT_EQ(before.size(), 3u);
  // A new policy of labels is simulated by clearing them, so every line is asked again.
  store::memtest::exec(*f.file, "DELETE FROM decision_labels");

  ScriptedSelectClient unserved;
  unserved.fail = [](int, const llm::DecisionRequest&) {
    throw llm::LLMError::notSupported("memory_select: signed out");
  };
  FactWriter::Outcome out = f.write(unserved);
  EXPECT_TRUE(out.unserved);
  EXPECT_EQ(out.chunks, 0);
  EXPECT_EQ(out.labelsWritten, 0);
  EXPECT_EQ(f.facts(), before);

  ScriptedSelectClient failing;
  failing.fail = [](int, const llm::DecisionRequest&) {
    throw llm::LLMError::serverError(500, "down");
  };
  EXPECT_THROW(f.write(failing), llm::LLMError);
  EXPECT_EQ(f.facts(), before);
}

TEST(FactWriter, A404LosesOneCallA500FailsTheWrite) {
  std::string text;
  for (int i = 0; i < 6; ++i)
    text += "Fact number " + std::to_string(i) + " about the launch plan\n";
  SessionFixture f(text);
  f.config.selectLinesPerCall = 2;
  f.config.selectConcurrentCalls = 2;
  ScriptedSelectClient client;
  client.rules = {{"launch plan", "fact", 0.9}};
  client.fail = [](int, const llm::DecisionRequest& request) {
    if (request.state.jsonText().find("number 2 ") != std::string::npos) {
      throw llm::LLMError::serverError(404, "no such model");
    }
  };
  FactWriter::Outcome out = f.write(client);
  EXPECT_EQ(client.calls.load(), 3);
  EXPECT_EQ(out.chunks, 2);
  EXPECT_EQ(out.labelsWritten, 4);
  // Adjacent lines of one label merge: lines 1-2 and 5-6 make two facts.
  EXPECT_EQ(out.factsWritten, 2);

  ScriptedSelectClient failing;
  failing.rules = client.rules;
  failing.fail = [](int n, const llm::DecisionRequest&) {
    if (n == 1) throw llm::LLMError::rateLimited(std::nullopt);
  };
  store::memtest::exec(*f.file, "DELETE FROM decision_labels");
  f.config.selectConcurrentCalls = 1;
  EXPECT_THROW(f.write(failing), llm::LLMError);
  EXPECT_EQ(failing.calls.load(), 1);  // the rest were not started
  EXPECT_EQ(f.facts().size(), 2u);
}

TEST(FactWriter, LedgerConfidenceWhenServedByTheAdapter) {
  SessionFixture f(kMailText);
  f.config.ledgerMinDecided = 20;
  auto judged = [&](const std::string& kind, store::JudgeVerdict verdict, int count) {
    for (int i = 0; i < count; ++i) {
      store::DecisionLabelRecord label;
      label.role = "memory_select";
      label.question = "line_1";
      label.kind = "choice";
      label.answerJSON = "{\"choice\":\"" + kind + "\"}";
      label.judgeVerdict = verdict;
      label.createdAt = 9'000;
      store::insertDecisionLabel(*f.file, label);
    }
  };
  judged("task_mine", store::JudgeVerdict::confirmed, 18);
  judged("task_mine", store::JudgeVerdict::overruled, 6);
  judged("fact", store::JudgeVerdict::confirmed, 15);
  ScriptedSelectClient client;
  client.rules = mailRules();
  client.servedBy = llm::ServedBy::adapter;
  FactWriter::Outcome out = f.write(client);
  EXPECT_EQ(out.ledgerConfidences, 3);
  std::map<FactKind, double> confidence;
  for (const store::FactWithEvidence& fact : f.facts()) {
    confidence[fact.fact.kind] = fact.fact.confidence;
    EXPECT_EQ(fact.fact.servedBy, "adapter");
  }
  EXPECT_DOUBLE_EQ(confidence[FactKind::taskMine], 0.75);
  EXPECT_DOUBLE_EQ(confidence[FactKind::fact], f.config.ledgerStartConfidence);
  EXPECT_DOUBLE_EQ(confidence[FactKind::taskTheirs], f.config.ledgerStartConfidence);
}

TEST(FactWriter, AgentSessionDelegatesThePersonsTask) {
  SessionFixture f(
      "\u276f please fix the login bug in the api today\n"
      "\u23fa I will now run the whole test suite again\n",
      store::SessionKind::agent, "com.apple.Terminal");
  ScriptedSelectClient client;
  client.rules = {{"login bug", "task_agent", 0.9}, {"test suite", "task_agent", 0.9}};
  FactWriter::Outcome out = f.write(client);
  EXPECT_EQ(out.delegated, 1);
  EXPECT_EQ(out.factsByKind[FactKind::taskMine], 1);
  EXPECT_EQ(out.factsByKind[FactKind::taskAgent], 1);
  EXPECT_TRUE(out.followups.empty());
  for (const store::FactWithEvidence& fact : f.facts()) {
    EXPECT_EQ(fact.fact.delegate.has_value(), fact.fact.kind == FactKind::taskMine);
  }
}

TEST(FactWriter, RefusedTaskKeysAndEdgeSessions) {
  SessionFixture f(kMailText);
  store::memtest::exec(*f.file, "INSERT INTO followup_refusals(text_key, refused_at) VALUES (?, 1)",
                       {store::FactKey::make("Please send the signed contract to Mira by Friday")});
  ScriptedSelectClient client;
  client.rules = mailRules();
  FactWriter::Outcome out = f.write(client);
  ASSERT_EQ(out.followups.size(), 1u);
  EXPECT_EQ(out.followups[0].kind, store::FollowupKind::commitment);
  int refused = 0;
  for (const store::FactWithEvidence& fact : f.facts())
    refused += fact.fact.state == store::FactState::refused;
  EXPECT_EQ(refused, 1);

  // Without an id nothing is read; without candidates the earlier facts stay.
  store::SessionRecord noID = f.session;
  noID.id.reset();
  EXPECT_EQ(FactWriter(*f.file, client, f.config, f.rules).write(noID, f.snapshots, {}, "", 1),
            FactWriter::Outcome{});
  FactWriter::Outcome empty =
      FactWriter(*f.file, client, f.config, f.rules).write(f.session, {}, {}, "", 1);
  EXPECT_EQ(empty.candidateLines, 0);
  EXPECT_FALSE(empty.unserved);
  EXPECT_EQ(f.facts().size(), 3u);
}

}  // namespace
}  // namespace tavrel::memory
