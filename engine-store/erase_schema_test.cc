// Schema stamps of real engine files: kinds and their migrations, change detection, bounds,
// the read-only rule, inspection of missing files, and the binding's JSON form.
#include "engine-store/erase_schema.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine-store/engine_store_test_support.h"
#include "engine-store/store_errors.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;
using Kind = MemoryEraseSchemaStamp::Kind;
using PlanError = MemoryErasePlanningError::Kind;

PlanError errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MemoryErasePlanningError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no MemoryErasePlanningError";
  return PlanError::invalidScope;
}

struct Folder {
  TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1750000000, "Europe/Berlin");
  std::string memory = dir / "memory.db";
  Folder() {
    EngineStore(EngineStoreLayout::split(dir.path()), clock, "", EngineStoreOptions()).close();
  }
  std::unique_ptr<EngineStore> open(bool readOnly) {
    EngineStoreOptions o;
    o.readOnly = readOnly;
    return std::make_unique<EngineStore>(EngineStoreLayout::split(dir.path()), clock, "", o);
  }
  void exec(const std::string& sql) {
    platform::DatabaseConfiguration c;
    platform::Database db(memory, c);
    db.executeScript(sql);
  }
};

TEST(EraseSchema, StampsOfRealFiles) {
  Folder f;
  auto store = f.open(true);
  MemoryEraseSchemaStamp stamp =
      MemoryEraseSchema::observe(*store, StoreIdentifier::validating("main"), Kind::memory);
  EXPECT_EQ(stamp.migrations, MemoryEraseSchema::identifiers(Kind::memory));
  EXPECT_EQ(stamp.migrations.size(), 8u);
  EXPECT_EQ(stamp.digest.size(), 32u);
  EXPECT_NO_THROW(stamp.validate());
  EXPECT_EQ(errorOf([&] {
              MemoryEraseSchema::observe(*store, StoreIdentifier::validating("main"), Kind::raw);
            }),
            PlanError::invalidIdentity);
  MemoryEraseSchemaStamp raw =
      MemoryEraseSchema::observe(*store, StoreIdentifier::validating("raw"), Kind::raw);
  EXPECT_EQ(raw.migrations.size(), 3u);
  store->close();
  auto writable = f.open(false);
  EXPECT_EQ(errorOf([&] {
              MemoryEraseSchema::observe(*writable, StoreIdentifier::validating("main"),
                                         Kind::memory);
            }),
            PlanError::readOnlyRequired);
  writable->close();

  // The same file inspected: equal across reopening; another index changes cookie and digest.
  MemoryEraseSchemaStamp inspected = MemoryEraseSchema::inspectExisting(f.memory, Kind::memory);
  EXPECT_EQ(inspected, stamp);
  EXPECT_EQ(MemoryEraseSchema::inspectExisting(f.memory, Kind::memory), inspected);
  f.exec("CREATE INDEX extra_index ON tasks(name)");
  MemoryEraseSchemaStamp changed = MemoryEraseSchema::inspectExisting(f.memory, Kind::memory);
  EXPECT_NE(changed.digest, inspected.digest);
  EXPECT_NE(changed.cookie, inspected.cookie);

  // Migrations: one missing, or one more, breaks the kind.
  f.exec("DELETE FROM grdb_migrations WHERE identifier='e008-decision-producer'");
  EXPECT_EQ(errorOf([&] { MemoryEraseSchema::inspectExisting(f.memory, Kind::memory); }),
            PlanError::invalidIdentity);
  f.exec(
      "INSERT INTO grdb_migrations(identifier) VALUES('e008-decision-producer'), ('e009-extra')");
  EXPECT_EQ(errorOf([&] { MemoryEraseSchema::inspectExisting(f.memory, Kind::memory); }),
            PlanError::invalidIdentity);

  std::string missing = f.dir / "missing.db";
  EXPECT_EQ(errorOf([&] { MemoryEraseSchema::inspectExisting(missing, Kind::memory); }),
            PlanError::invalidIdentity);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(EraseSchema, CombinedFilesAndBounds) {
  TempDir dir;
  auto clock = std::make_shared<TestClock>(1750000000, "Europe/Berlin");
  std::string single = dir / "engine.db";
  EngineStore(EngineStoreLayout::singleFile(single), clock, "", EngineStoreOptions()).close();
  EXPECT_EQ(MemoryEraseSchema::inspectExisting(single, Kind::combined).migrations.size(), 11u);

  Folder f;
  std::string tables;
  for (int i = 0; i < 1025; ++i) tables += "CREATE TABLE pad_" + std::to_string(i) + "(x);";
  f.exec(tables);
  auto store = f.open(true);
  EXPECT_EQ(errorOf([&] {
              MemoryEraseSchema::observe(*store, StoreIdentifier::validating("main"),
                                         Kind::memory);
            }),
            PlanError::limit);
  EXPECT_EQ(errorOf([&] { MemoryEraseSchema::inspectExisting(f.memory, Kind::memory); }),
            PlanError::invalidIdentity);
}

TEST(EraseSchema, ValidateAndBindingJSON) {
  Folder f;
  MemoryEraseSchemaStamp stamp = MemoryEraseSchema::inspectExisting(f.memory, Kind::memory);
  MemoryEraseSchemaStamp negative = stamp, shortDigest = stamp;
  negative.cookie = -1;
  shortDigest.digest.pop_back();
  EXPECT_EQ(errorOf([&] { negative.validate(); }), PlanError::invalidIdentity);
  EXPECT_EQ(errorOf([&] { shortDigest.validate(); }), PlanError::invalidIdentity);

  MemoryEraseDatabaseBinding binding{MemoryEraseSQLSelection::Database::rawMonth(2026, 1), 2049,
                                     77, stamp};
  std::string text = binding.json().jdump();
  EXPECT_EQ(text.rfind("{\"database\":{\"rawMonth\":{\"month\":1,\"year\":2026}},\"device\":2049,"
                       "\"inode\":77,\"schema\":{\"cookie\":",
                       0),
            0u)
      << text;
  EXPECT_EQ(MemoryEraseDatabaseBinding::decode(PyJSON::parse(text)), binding);
  std::string badKind = text;
  badKind.replace(badKind.find("\"memory\""), 8, "\"other\"");
  EXPECT_THROW(MemoryEraseDatabaseBinding::decode(PyJSON::parse(badKind)), MemoryEraseDecodingError);
}

}  // namespace
}  // namespace tavrel::engine
