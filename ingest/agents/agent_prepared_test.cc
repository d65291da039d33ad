// Prepared results: lookups by exact input, the trailing-line-feed tolerance of marks, and
// the per-thread bindings of the prepared value and the recorder.
#include "ingest/agents/agent_prepared.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrel::ingest {
namespace {

TEST(AgentPrepared, LookupsFindTheFirstEqualEntry) {
  AgentPrepRecorder recorder;
  recorder.record("[1]", std::nullopt, AgentBad::object);
  recorder.record("[1]", engine::PyJSONObject{}, std::nullopt);
  recorder.prompt("p", std::nullopt);
  recorder.image("i", 3);
  recorder.kiro("c", {"a", "b"}, "out");
  recorder.scan("line", {});
  auto p = recorder.prepared();
  ASSERT_TRUE(p->record("[1]"));
  EXPECT_EQ(p->record("[1]")->bad, AgentBad::object);
  EXPECT_FALSE(p->record("[1]\n"));
  EXPECT_TRUE(p->marks("line\n"));
  EXPECT_FALSE(p->marks("line\n\n"));
  const auto* prompt = AgentPrepared::text(p->prompts, "p");
  ASSERT_TRUE(prompt);  // found, with no prompt
  EXPECT_FALSE(*prompt);
  EXPECT_EQ(*AgentPrepared::text(p->images, "i"), 3);
  EXPECT_FALSE(AgentPrepared::text(p->images, "j"));
  EXPECT_TRUE(p->kiroRaw("c", {"a", "b"}));
  EXPECT_FALSE(p->kiroRaw("c", {"b", "a"}));
  EXPECT_FALSE(p->kiroRaw("c", {"a"}));
  EXPECT_TRUE(p->covers({"[1]"}));
  EXPECT_FALSE(p->covers({"[1]", "[2]"}));
  // The value does not change with later recording.
  recorder.record("[2]", std::nullopt, AgentBad::json);
  EXPECT_FALSE(p->covers({"[2]"}));
}

TEST(AgentPrepared, BindingsNestAndStayOnTheirThread) {
  auto outer = std::make_shared<const AgentPrepared>();
  auto inner = std::make_shared<const AgentPrepared>();
  EXPECT_EQ(AgentPrepared::current(), nullptr);
  {
    AgentPrepared::Binding a(outer);
    EXPECT_EQ(AgentPrepared::current(), outer.get());
    {
      AgentPrepared::Binding b(inner);
      EXPECT_EQ(AgentPrepared::current(), inner.get());
      AgentPrepared::Binding none(nullptr);
      EXPECT_EQ(AgentPrepared::current(), nullptr);
    }
    EXPECT_EQ(AgentPrepared::current(), outer.get());
    const AgentPrepared* seen = outer.get();
    std::thread([&] { seen = AgentPrepared::current(); }).join();
    EXPECT_EQ(seen, nullptr);
  }
  EXPECT_EQ(AgentPrepared::current(), nullptr);
  AgentPrepRecorder recorder;
  {
    AgentPrepared::Recording r(&recorder);
    EXPECT_EQ(AgentPrepared::recording(), &recorder);
  }
  EXPECT_EQ(AgentPrepared::recording(), nullptr);
}

}  // namespace
}  // namespace tavrel::ingest
