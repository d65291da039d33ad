#include "flow/work_reading/understanding_values.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::flow {
namespace {

using namespace WorkUnderstanding;

Event readsBack(const Event& e) {
  return Event::fromJSON(json::parse(WorkUnderstandingPolicy::encoded(e)));
}

TEST(WorkUnderstanding, TheExampleEventByteForByte) {
  const Event e = Event::make("r1", 7, 5000, Authority::user, Mode::apply,
                              Change::readinessOf(Readiness::blocked), {}, std::nullopt);
  EXPECT_EQ(WorkUnderstandingPolicy::encoded(e),
            R"({"at":5000,"authority":"user","certainty":"confirmed","change":{"readiness":)"
            R"({"_0":"blocked"}},"evidence":[],"id":"r1","laneID":7,"mode":"apply"})");
  EXPECT_EQ(readsBack(e), e);
}

TEST(WorkUnderstanding, CertaintyFollowsAuthority) {
  EXPECT_EQ(Event::make("a", 1, 1, Authority::user, Mode::apply, {}, {}, {}).certainty,
            Certainty::confirmed);
  EXPECT_EQ(Event::make("a", 1, 1, Authority::observed, Mode::apply, {}, {}, {}).certainty,
            Certainty::observed);
  EXPECT_EQ(Event::make("a", 1, 1, Authority::inferred, Mode::apply, {}, {}, {}).certainty,
            Certainty::inferred);
}

TEST(WorkUnderstanding, EveryChangeRoundTrips) {
  const store::FlowWorkEvidenceReference ref{.snapshotID = 3,
                                             .field = store::FlowWorkEvidenceReference::Field::url,
                                             .utf8Start = 0,
                                             .utf8End = 4,
                                             .sha256 = std::string(64, 'a')};
  const std::vector<Change> changes{
      Change::link(Surface::url("com.Browser", "https://x.org/a/b"), Relation::supporting),
      Change::link(Surface::document("/Users/me/Doc.md"), Relation::rejected),
      Change::link(Surface::windowTitle("app", "Ünïcode title"), Relation::sameWork),
      Change::obligation(Obligation{"o1", Action::followUp, Owner::me, true}),
      Change::obligationStatus("o1", ObligationStatus::dismissed),
      Change::deadline("o1", 99),
      Change::deadline(std::nullopt, std::nullopt),
      Change::deferUntil(123),
      Change::deferUntil(std::nullopt),
      Change::readinessOf(Readiness::ready),
  };
  for (const Change& c : changes) {
    const Event e = Event::make("e", 2, 10, Authority::observed, Mode::suggest, c, {ref}, 500);
    EXPECT_EQ(readsBack(e), e) << WorkUnderstandingPolicy::encoded(e);
  }
  const std::string link = WorkUnderstandingPolicy::encoded(
      Event::make("e", 2, 10, Authority::user, Mode::apply, changes[0], {}, std::nullopt));
  EXPECT_NE(link.find(R"("address":"https://x.org/a/b","app":"com.Browser")"), std::string::npos)
      << "slashes are written as they are: " << link;
  EXPECT_NE(WorkUnderstandingPolicy::encoded(
                Event::make("e", 2, 10, Authority::user, Mode::apply, changes[2], {}, {}))
                .find("Ünïcode"),
            std::string::npos);
  EXPECT_NE(WorkUnderstandingPolicy::encoded(
                Event::make("e", 2, 10, Authority::user, Mode::apply, changes[8], {}, {}))
                .find(R"("change":{"deferUntil":{}})"),
            std::string::npos);
  EXPECT_NE(WorkUnderstandingPolicy::encoded(
                Event::make("e", 2, 10, Authority::user, Mode::apply, changes[6], {}, {}))
                .find(R"("change":{"deadline":{}})"),
            std::string::npos);
  // Evidence keys, sorted; expiresAt only when present.
  const std::string withRef = WorkUnderstandingPolicy::encoded(
      Event::make("e", 2, 10, Authority::observed, Mode::suggest, changes[9], {ref}, 5));
  EXPECT_NE(withRef.find(R"("evidence":[{"field":"url","sha256":")"), std::string::npos);
  EXPECT_NE(withRef.find(R"(,"snapshotID":3,"utf8End":4,"utf8Start":0}],"expiresAt":5,)"),
            std::string::npos);
}

TEST(WorkUnderstanding, CanonicalTextEscapesControlCharacters) {
  const Event e = Event::make("a\b\f\n\r\t\x01\x1f", 1, 1, Authority::user, Mode::apply,
                              Change::readinessOf(Readiness::ready), {}, std::nullopt);
  EXPECT_NE(WorkUnderstandingPolicy::encoded(e).find(R"("id":"a\b\f\n\r\t\u0001\u001f")"),
            std::string::npos);
  EXPECT_EQ(readsBack(e), e);
}

TEST(WorkUnderstanding, ReadingFailuresAndTolerance) {
  auto read = [](const char* text) { return Event::fromJSON(json::parse(text)); };
  const char* base =
      R"({"at":1,"authority":"user","certainty":"confirmed","evidence":[],"id":"x","laneID":1,)"
      R"("mode":"apply",)";
  EXPECT_FALSE(
      read((std::string(base) + R"("change":{"readiness":{"_0":"ready"}},"expiresAt":null})")
               .c_str())
          .expiresAt);
  // An unknown key beside the case key is ignored.
  EXPECT_EQ(
      read((std::string(base) + R"("change":{"readiness":{"_0":"ready"},"extra":1}})").c_str())
          .change,
      Change::readinessOf(Readiness::ready));
  try {
    read((std::string(base) + R"("change":{"link":{},"readiness":{"_0":"ready"}}})").c_str());
    ADD_FAILURE();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.message(), "Invalid number of keys found, expected one.");
  }
  for (
      const char* bad : {
          R"({"at":1,"authority":"user","evidence":[],"id":"x","laneID":1,"mode":"apply","change":{"readiness":{"_0":"ready"}}})",
          R"({"at":"1","authority":"user","certainty":"confirmed","evidence":[],"id":"x","laneID":1,"mode":"apply","change":{"readiness":{"_0":"ready"}}})",
          R"({"at":1,"authority":"boss","certainty":"confirmed","evidence":[],"id":"x","laneID":1,"mode":"apply","change":{"readiness":{"_0":"ready"}}})",
      }) {
    EXPECT_THROW(Event::fromJSON(json::parse(bad)), DecodingError) << bad;
  }
  EXPECT_FALSE(RankHint::tierOf(7));
  EXPECT_FALSE(RankHint::tierOf(-1));
  EXPECT_EQ(RankHint::tierOf(6), RankHint::Tier::deferred);
  EXPECT_EQ(RankHint::reasonOf(RankHint::Tier::blocking), RankHint::Reason::blockingAction);
}

TEST(WorkUnderstanding, Scopes) {
  EXPECT_EQ(Change::deadline(std::nullopt, 5).scope(), "deadline:work");
  EXPECT_EQ(Change::deadline(std::nullopt, std::nullopt).scope(), "deadline:work");
  EXPECT_EQ(Change::deadline("o", 5).scope(), "deadline:obligation:o");
  EXPECT_EQ(Change::obligationStatus("o", ObligationStatus::open).scope(), "status:o");
  EXPECT_EQ(Change::obligation(Obligation{.id = "o"}).scope(), "obligation:o");
  EXPECT_EQ(Change::deferUntil(1).scope(), "defer:work");
  EXPECT_EQ(Change::readinessOf(Readiness::ready).scope(), "readiness:work");
  // Two addresses that differ only in the app's case share one scope.
  EXPECT_EQ(Change::link(Surface::url("Com.App", "HTTPS://X.org/a"), Relation::sameWork).scope(),
            Change::link(Surface::url("com.app", "https://x.org/a"), Relation::sameWork).scope());
  EXPECT_EQ(Surface::url("com.app", "https://x.org/a").key(),
            R"({"url":{"address":"https://x.org/a","app":"com.app"}})");
  // No canonical form: the key is the surface's own text.
  EXPECT_EQ(Surface::url("", "HTTPS://X.org").key(),
            R"({"url":{"address":"HTTPS://X.org","app":""}})");
  EXPECT_EQ(Surface::windowTitle("App", "\u280B Fix Login").key(),
            R"({"title":{"app":"app","title":"fix login"}})");
}

LaneObservationInput read(std::optional<std::string> title, std::optional<std::string> url,
                          std::optional<std::string> document, std::string app = "Com.App") {
  return LaneObservationInput(std::move(app), "App", std::move(title), std::move(url),
                              std::move(document), std::nullopt, "", std::nullopt,
                              FlowChannel::frontmost, 1,
                              [](std::string_view t) { return std::string(t); });
}

TEST(WorkUnderstanding, SurfaceOfARead) {
  EXPECT_EQ(surface(read("T", "https://x.org/a", " /a/./b.md ")), Surface::document("/a/b.md"));
  EXPECT_EQ(surface(read("T", "https://X.org/a", "relative.md")),
            Surface::url("com.app", "https://x.org/a"));
  EXPECT_EQ(surface(read("\u280B Title", "not a url", std::nullopt)),
            Surface::windowTitle("com.app", "title"));
  EXPECT_FALSE(surface(read("\u280B ", std::nullopt, "/[secret]/x")));
  EXPECT_EQ(surface(read("T", "https://x.org", std::nullopt, "")),
            Surface::url("", "https://x.org"));
  EXPECT_EQ(surface(read("Tab", std::nullopt, std::nullopt, "")), Surface::windowTitle("", "tab"));
}

TEST(WorkDiscoveryPolicy, NormalisedDocumentPaths) {
  EXPECT_EQ(WorkDiscoveryPolicy::normalizedPath(" /Users/Me/../Me/Doc.md\n"), "/Users/Me/Doc.md");
  for (const char* bad :
       {"", "/", "  /  ", "relative/doc", "/x/[REDACTED]/y", "/x/<masked>", "/[Card 1234]"}) {
    EXPECT_FALSE(WorkDiscoveryPolicy::normalizedPath(bad)) << bad;
  }
}

// A stand-in for the work reading's rules that remembers what it was asked.
class RecordingRules : public Rules {
 public:
  mutable std::vector<std::vector<int64_t>> loads;
  std::map<int64_t, Projection> stored;

  bool append(const Event& e, store::TavrelStore&, int64_t) const override {
    return e.mode != Mode::shadow;
  }
  std::map<int64_t, Projection> load(const std::vector<int64_t>& ids, store::TavrelStore&,
                                     int64_t) const override {
    loads.push_back(ids);
    std::map<int64_t, Projection> out;
    for (int64_t id : ids) {
      if (auto it = stored.find(id); it != stored.end()) out.insert(*it);
    }
    return out;
  }
  Projection project(int64_t laneID, const std::vector<Event>& events,
                     const std::map<int64_t, store::SnapshotRecord>&, int64_t) const override {
    Projection p;
    p.laneID = laneID;
    p.revision = "empty:" + std::to_string(events.size());
    return p;
  }
  RankHint rankingHint(const Projection&, int64_t) const override { return {}; }
};

TEST(WorkUnderstanding, LoadingGoesThroughTheRules) {
  store::flowtest::FileStore db;
  const int64_t session = store::flowtest::addSession(*db);
  const int64_t open = store::flowtest::addLane(*db, session, 0);
  const int64_t closed = store::flowtest::addLane(*db, session, 1);
  store::flowtest::exec(
      *db, "UPDATE flow_lanes SET lifetime = 'closed' WHERE id = " + std::to_string(closed));
  RecordingRules rules;
  rules.stored[closed].laneID = closed;
  rules.stored[closed].revision = "stored";

  // A lane without events gets the projection of no events.
  EXPECT_EQ(loadLane(open, *db, 10, rules).revision, "empty:0");
  EXPECT_EQ(loadLane(closed, *db, 10, rules).revision, "stored");
  // A session's lanes, open and closed, in lane order; lanes without events are absent.
  const std::map<int64_t, Projection> all = loadSession(session, *db, 10, rules);
  EXPECT_EQ(rules.loads.back(), (std::vector<int64_t>{open, closed}));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.begin()->first, closed);
  // A session without lanes asks for nothing.
  const size_t asked = rules.loads.size();
  EXPECT_TRUE(loadSession(store::flowtest::addSession(*db, 200), *db, 10, rules).empty());
  EXPECT_EQ(rules.loads.size(), asked);
  EXPECT_FALSE(
      append(Event::make("s", open, 1, Authority::user, Mode::shadow, {}, {}, {}), *db, 10, rules));
}

}  // namespace
}  // namespace tavrel::flow
