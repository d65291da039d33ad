// Adopting outside work items and their origin account, on a migrated file.
#include "store/work/work_adopt.h"

#include <gtest/gtest.h>

#include "store/work/work_items.h"
#include "store/work/work_keys.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

TEST(WorkAdopt, AdoptionTakesOnlyAFreeKey) {
  FileStore store;
  const int64_t a = addItem(*store, {.key = "screen:things:pay rent"});
  const int64_t b = addItem(*store, {.key = "manual:b"});
  WorkItemKey extra;
  extra.key = "list:things:42";
  extra.workItemID = b;
  extra.source = "list";
  extra.rule = "tool";
  ASSERT_TRUE(attachWorkItemKey(*store, extra));
  const std::string before = memtest::sqliteDump(store.path());
  EXPECT_FALSE(adoptWorkItem(*store, a, "manual:b", "x", 5));                // another item's
  EXPECT_FALSE(adoptWorkItem(*store, a, "screen:things:pay rent", "x", 5));  // its own
  EXPECT_FALSE(adoptWorkItem(*store, 999, "list:things:7", "7", 5));         // no such item
  EXPECT_EQ(memtest::sqliteDump(store.path()), before);
  // Extra keys are not consulted.
  EXPECT_TRUE(adoptWorkItem(*store, a, "list:things:42", "42", 5));
  const WorkItemRecord adopted = *workItem(*store, a);
  EXPECT_EQ(adopted.key, "list:things:42");
  EXPECT_EQ(adopted.externalID, "42");
  EXPECT_EQ(adopted.updatedAt, 5);
  EXPECT_EQ(adopted.touchedAt, 1000);
}

TEST(WorkAdopt, OriginAccounts) {
  FileStore store;
  addItem(*store, {.key = "mail:work:1"});
  setOriginAccount(*store, "mail:work:1", "  \t ");
  EXPECT_EQ(originAccount(*store, "mail:work:1"), std::nullopt);
  setOriginAccount(*store, "mail:work:1", "  ana@example.com\n");
  EXPECT_EQ(originAccount(*store, "mail:work:1"), "ana@example.com");
  setOriginAccount(*store, "mail:none", "b@example.com");
  EXPECT_EQ(originAccount(*store, "mail:none"), std::nullopt);
  exec(*store, "UPDATE work_items SET origin_account = ''");
  EXPECT_EQ(originAccount(*store, "mail:work:1"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
