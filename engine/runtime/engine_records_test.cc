#include "engine/runtime/engine_records.h"

#include <gtest/gtest.h>

namespace tavrel::engine {
namespace {

TEST(EngineTickReasonsTest, DescriptionFollowsTableOrder) {
  using R = EngineTickReasons;
  struct Case {
    int64_t raw;
    const char* text;
  };
  const Case cases[] = {
      {0, "none"},
      {R::act | R::start, "start+act"},
      {R::signIn, "sign_in"},
      {R::connectedApps | R::wake, "connected_apps+wake"},
      {255, "start+snapshots+connected_apps+act+timer+wake+manual+sign_in"},
  };
  for (const Case& c : cases) EXPECT_EQ(R(c.raw).description(), c.text) << c.raw;
}

TEST(EngineCommandTest, UrgencyAndSignedOutKinds) {
  using K = EngineCommand::Kind;
  auto [act, actReply] = EngineCommand::withReply(EngineCommand::Act{}, &EngineCommand::Act::reply);
  auto [flush, flushReply] =
      EngineCommand::withReply(EngineCommand::Flush{}, &EngineCommand::Flush::reply);
  auto [forget, forgetReply] =
      EngineCommand::withReply(EngineCommand::Forget{"x", {}}, &EngineCommand::Forget::reply);
  auto [erase, eraseReply] =
      EngineCommand::withReply(EngineCommand::Erase{}, &EngineCommand::Erase::reply);
  auto [mode, modeReply] = EngineCommand::withReply(EngineCommand::ListModeCommand{},
                                                    &EngineCommand::ListModeCommand::reply);
  EngineCommand drain = EngineCommand::drain(true);
  EngineCommand purge = EngineCommand::purge();
  struct Case {
    const EngineCommand* command;
    K kind;
    bool urgent;
    bool kept;
  };
  const Case cases[] = {
      {&act, K::act, true, false},        {&flush, K::flush, true, true},
      {&forget, K::forget, false, false}, {&erase, K::erase, false, true},
      {&mode, K::listMode, true, true},   {&drain, K::drain, false, false},
      {&purge, K::purge, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.command->kind(), c.kind);
    EXPECT_EQ(c.command->urgent(), c.urgent) << static_cast<int>(c.kind);
    EXPECT_EQ(c.command->keptWhileSignedOut(), c.kept) << static_cast<int>(c.kind);
  }
  // Failing a command without a reply does nothing.
  drain.fail(EngineError::stopped());
  purge.fail(EngineError::stopped());
}

TEST(EngineCommandTest, ReplyIsAnsweredOnceAndNeverLeftWaiting) {
  auto [forget, reply] =
      EngineCommand::withReply(EngineCommand::Forget{"term", {}}, &EngineCommand::Forget::reply);
  auto& slot = std::get<EngineCommand::Forget>(forget.value()).reply;
  EXPECT_TRUE(slot.resume(EngineForgetResult{"t", 1, 2, {}}));
  EXPECT_FALSE(slot.resume(EngineForgetResult{"u", 0, 0, {}}));
  forget.fail(EngineError::signedOut());
  EXPECT_EQ(reply->wait().tombstone, "t");

  // A command dropped without an answer fails its caller with stopped.
  std::shared_ptr<EngineReply<PyJSON>> dropped;
  {
    auto made = EngineCommand::withReply(EngineCommand::Act{}, &EngineCommand::Act::reply);
    dropped = made.second;
  }
  try {
    dropped->wait();
    FAIL() << "expected stopped";
  } catch (const EngineError& e) {
    EXPECT_EQ(e, EngineError::stopped());
  }

  // Moving a command moves its reply, which is answered once.
  auto [flush, flushReply] =
      EngineCommand::withReply(EngineCommand::Flush{}, &EngineCommand::Flush::reply);
  EngineCommand moved = std::move(flush);
  moved.fail(EngineError::signedOut());
  EXPECT_THROW(flushReply->wait(), EngineError);
}

TEST(EngineCommandQueueTest, CompactsOnlyAfterHalfIsDead) {
  struct Case {
    size_t commands;
    size_t compactAtPop;
  };
  for (const Case c : {Case{1000, 512}, Case{2000, 1000}}) {
    std::vector<EngineCommand> commands;
    for (size_t i = 0; i < c.commands; ++i)
      commands.push_back(EngineCommand::drain(i % 2 == 0, std::to_string(i)));
    EngineCommandQueue queue(std::move(commands));
    for (size_t pop = 1; pop <= c.compactAtPop; ++pop) {
      EngineCommand command = queue.pop();
      EXPECT_EQ(*std::get<EngineCommand::Drain>(command.value()).connected,
                std::to_string(pop - 1));
      if (pop < c.compactAtPop) {
        ASSERT_EQ(queue.head(), pop) << c.commands;
      }
    }
    EXPECT_EQ(queue.head(), 0u);
    EXPECT_EQ(queue.storageSize(), c.commands - c.compactAtPop);
    EXPECT_EQ(queue.size(), c.commands - c.compactAtPop);
    auto first = queue.elements().front();
    EXPECT_EQ(*std::get<EngineCommand::Drain>(first->value()).connected,
              std::to_string(c.compactAtPop));
  }
}

}  // namespace
}  // namespace tavrel::engine
