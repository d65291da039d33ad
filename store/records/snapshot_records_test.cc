#include "store/records/snapshot_records.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/record_statements.h"
#include "store/records/records_test_support.h"

namespace tavrel::store {
namespace {

using testing::migratedDatabase;

TEST(TextHashTest, MatchesTheStandardTestValuesOverUTF8Bytes) {
  EXPECT_EQ(TextHash::sha256(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(TextHash::sha256("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // "é" as its two UTF-8 bytes C3 A9.
  EXPECT_EQ(TextHash::sha256("\u00e9"),
            "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
  EXPECT_NE(TextHash::sha256("\u00e9"), TextHash::sha256("e\u0301"));
}

TEST(MaskedKindsCodecTest, EncodesSortedDuplicateFreeCompactArraysOrNothing) {
  EXPECT_EQ(MaskedKindsCodec::encode({}), std::nullopt);
  EXPECT_EQ(MaskedKindsCodec::encode({"phone", "card", "phone"}), R"(["card","phone"])");
  EXPECT_EQ(MaskedKindsCodec::encode({"email", "card", "email"}), R"(["card","email"])");
  // Canonically equivalent kinds are one kind; the first one given is kept.
  EXPECT_EQ(MaskedKindsCodec::encode({"cafe\u0301", "caf\u00e9", "a/b"}),
            "[\"a/b\",\"cafe\u0301\"]");
  EXPECT_EQ(MaskedKindsCodec::encode({"q\"uote"}), R"(["q\"uote"])");
}

TEST(MaskedKindsCodecTest, DecodesArraysOfStringsAndNothingElse) {
  using Kinds = std::vector<std::string>;
  EXPECT_EQ(MaskedKindsCodec::decode(std::nullopt), Kinds{});
  for (const char* text : {"", "[]", "not json", R"({"a":"b"})", R"(["card",1])", "\"card\""}) {
    EXPECT_EQ(MaskedKindsCodec::decode(std::string(text)), Kinds{}) << text;
  }
  EXPECT_EQ(MaskedKindsCodec::decode(std::string(R"(["phone","card","card"])")),
            (Kinds{"phone", "card", "card"}));
  EXPECT_EQ(MaskedKindsCodec::decode(MaskedKindsCodec::encode({"phone", "card", "phone"})),
            (Kinds{"card", "phone"}));
}

TEST(SnapshotRecordTest, ConstructionDerivesLastSeenDurationAndHash) {
  auto base = [] {
    return SnapshotRecord::Init{
        .capturedAt = 10'000, .appBundleID = "a", .appName = "A", .text = "abc"};
  };
  SnapshotRecord plain = SnapshotRecord::make(base());
  EXPECT_EQ(plain.lastSeenAt, 10'000);
  EXPECT_EQ(plain.durationMs, 0);
  EXPECT_EQ(plain.textHash, TextHash::sha256("abc"));
  EXPECT_EQ(plain.revision, 1);
  EXPECT_EQ(plain.source, SnapshotSource::ax);

  auto later = base();
  later.lastSeenAt = 15'000;
  EXPECT_EQ(SnapshotRecord::make(later).durationMs, 5'000);

  auto earlier = base();
  earlier.lastSeenAt = 9'000;
  EXPECT_EQ(SnapshotRecord::make(earlier).durationMs, -1'000) << "not clamped";

  auto given = base();
  given.lastSeenAt = 15'000;
  given.durationMs = 42;
  given.textHash = "not-a-hash";
  SnapshotRecord kept = SnapshotRecord::make(given);
  EXPECT_EQ(kept.durationMs, 42);
  EXPECT_EQ(kept.textHash, "not-a-hash");
}

TEST(SnapshotRecordTest, EqualityCoversEveryField) {
  SnapshotRecord a = testing::Samples<SnapshotRecord>::full();
  SnapshotRecord b = a;
  b.editedAt.reset();
  EXPECT_FALSE(a == b);
  b = a;
  b.windowTitle = "Cafe\u0301 \u2014 notes/draft";
  EXPECT_EQ(a, b) << "canonically equivalent titles";
}

TEST(SnapshotRecordTest, RowsDecodeTheirSourceExactlyAndToleratePoorMaskedKinds) {
  auto db = migratedDatabase(/*foreignKeys=*/false);
  SnapshotRecord record = testing::Samples<SnapshotRecord>::minimal();
  record.maskedKinds = "not json";
  insertRecord(*db, record);
  auto read = [&](const char* source) {
    db->execute("UPDATE snapshots SET source = ?", {std::string(source)});
    return fetchRecords<SnapshotRecord>(*db, "SELECT * FROM snapshots");
  };
  EXPECT_EQ(read("background_read").at(0).source, SnapshotSource::backgroundRead);
  EXPECT_TRUE(read("import").at(0).maskedKindList().empty());
  EXPECT_THROW(read("AX"), DecodingError);
  EXPECT_THROW(read("screen"), DecodingError);
}

TEST(SessionRecordTest, OpenSessionAndMissingDigestReadAndWriteAsAbsent) {
  auto db = migratedDatabase();
  SessionRecord open = testing::Samples<SessionRecord>::minimal();
  insertRecord(*db, open);
  EXPECT_EQ(db->fetchInt64("SELECT digest_json IS NULL AND ended_at IS NULL FROM sessions"), 1);
  SessionRecord read = *fetchRecord<SessionRecord>(*db, "SELECT * FROM sessions");
  EXPECT_EQ(read, open);
  EXPECT_EQ(read.toJSON().find("digest_json"), nullptr);
  db->execute("UPDATE sessions SET digest_state = 'queued'");
  EXPECT_THROW(fetchRecords<SessionRecord>(*db, "SELECT * FROM sessions"), DecodingError);
}

}  // namespace
}  // namespace tavrel::store
