// Table change observation: stamps after inserts, updates, rollbacks and other tables.
#include "engine-store/table_observation.h"

#include <gtest/gtest.h>

#include "engine-store/engine_store_test_support.h"

namespace tavrel::engine {
namespace {

using Stamp = StoreTableObservation::Stamp;

TEST(TableObservation, Stamps) {
  auto clock = std::make_shared<testing::TestClock>(1.7e9, "Europe/Berlin");
  EngineStore store(EngineStoreLayout::inMemory(), clock, "", {});
  auto o = store.observeTableChanges("tasks");
  EXPECT_EQ(o->stamp(), Stamp{});
  store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(id, key) VALUES(11, 'a'), (12, 'b'), (13, 'c')");
  });
  EXPECT_EQ(o->stamp(), (Stamp{3, 0, {{1, 11}, {2, 12}, {3, 13}}}));
  store.write([](const EngineWriter& w) { w.execute("UPDATE tasks SET name='x' WHERE id=11"); });
  EXPECT_EQ(o->stamp(), (Stamp{4, 4, {}}));
  EXPECT_THROW(store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(id, key) VALUES(20, 'd'), (21, 'e')");
    throw std::runtime_error("roll back");
  }),
               std::runtime_error);
  EXPECT_EQ(o->stamp(), (Stamp{7, 7, {}}));
  EXPECT_THROW(store.write([](const EngineWriter&) { throw std::runtime_error("nothing"); }),
               std::runtime_error);
  store.write([](const EngineWriter& w) { w.execute("INSERT INTO things(key) VALUES('t')"); });
  EXPECT_EQ(o->stamp(), (Stamp{7, 7, {}}));
  store.write([](const EngineWriter& w) { w.execute("DELETE FROM tasks"); });
  EXPECT_EQ(o->stamp().reset, o->stamp().version);
  EXPECT_GT(o->stamp().version, 7);
  store.close();
}

TEST(TableObservation, InsertListIsBounded) {
  StoreTableObservation o("t");
  for (int64_t i = 1; i <= 4097; ++i) o.didChange(StoreTableObservation::Change::insert, i);
  Stamp s = o.stamp();
  EXPECT_EQ(s.version, 4097);
  EXPECT_EQ(s.reset, 4097);
  EXPECT_EQ(s.inserts, (std::vector<std::pair<int64_t, int64_t>>{{4097, 4097}}));
}

}  // namespace
}  // namespace tavrel::engine
