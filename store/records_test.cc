// Every stored record against the real schema: its row and its JSON round-trip, and a
// missing column, a NULL in a required column and an unknown enumeration text each fail the
// read with the row decoding error.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/records_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::Row;
using testing::migratedDatabase;
using testing::Samples;

// The table of each record; read-only records name none of their own.
template <class R>
std::string tableOf() {
  if constexpr (requires { R::databaseTableName; }) {
    return std::string(R::databaseTableName);
  } else if constexpr (std::is_same_v<R, WorkItemOrigin>) {
    return "work_item_origins";
  } else if constexpr (std::is_same_v<R, AttentionEventRecord>) {
    return "attention_events";
  } else if constexpr (std::is_same_v<R, RemaskState>) {
    return "remask_state";
  } else if constexpr (std::is_same_v<R, FlowWorkContextRecord>) {
    return "flow_work_context";
  } else if constexpr (std::is_same_v<R, FlowWorkReadingRecord>) {
    return "flow_work_readings";
  } else if constexpr (std::is_same_v<R, FlowWorkUnderstandingEventRecord>) {
    return "flow_work_understanding_events";
  } else if constexpr (std::is_same_v<R, FlowWorkUnderstandingSourceRecord>) {
    return "flow_work_understanding_sources";
  } else if constexpr (std::is_same_v<R, FlowWorkReplayLaneRecord>) {
    return "flow_work_replay_lanes";
  } else if constexpr (std::is_same_v<R, FlowWorkReplaySourceRecord>) {
    return "flow_work_replay_sources";
  } else {
    static_assert(std::is_same_v<R, WorkCompletionRecord>);
    return "work_completions";
  }
}

// Writes a record: through the record for persistable ones, else through its column values
// (the owning area writes those rows with its own statements).
template <class R>
void store(Database& db, R& record) {
  if constexpr (platform::PersistableRecord<R>) {
    insertRecord(db, record);
  } else {
    insertRow(db, tableOf<R>(), coding::encodeRow(record));
  }
}

template <class R>
std::vector<std::string_view> requiredColumns() {
  std::vector<std::string_view> columns;
  forEachMember<R>([&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::Type;
    if constexpr (!coding::isOptional<T>) columns.push_back(f.key);
  });
  return columns;
}

template <class R>
std::vector<std::string_view> optionalColumns() {
  std::vector<std::string_view> columns;
  forEachMember<R>([&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::Type;
    if constexpr (coding::isOptional<T>) columns.push_back(f.key);
  });
  return columns;
}

template <class T>
struct EnumField : std::bool_constant<TextEnum<T>> {};
template <class T>
struct EnumField<std::optional<T>> : std::bool_constant<TextEnum<T>> {};

template <class R>
std::vector<std::string_view> enumColumns() {
  std::vector<std::string_view> columns;
  forEachMember<R>([&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::Type;
    if constexpr (EnumField<T>::value) columns.push_back(f.key);
  });
  return columns;
}

// "SELECT <every column but `column`>[, <replacement> AS <column>] FROM <table>".
std::string selectReplacing(Database& db, const std::string& table, std::string_view column,
                            std::string_view replacement) {
  std::string list;
  for (const std::string& c : db.columnNames(table)) {
    if (c == column) continue;
    if (!list.empty()) list += ", ";
    list += platform::quoteIdentifier(c);
  }
  if (!replacement.empty()) {
    list += ", " + std::string(replacement) + " AS " + platform::quoteIdentifier(column);
  }
  return "SELECT " + list + " FROM " + platform::quoteIdentifier(table);
}

template <class R>
class StoredRecordTest : public ::testing::Test {
 protected:
  // Foreign keys off: the samples point at rows that need not exist.
  std::unique_ptr<Database> db_ = migratedDatabase(/*foreignKeys=*/false);
  std::string table_ = tableOf<R>();

  Row storedFullRow() {
    R record = Samples<R>::full();
    store(*db_, record);
    return *db_->fetchOne("SELECT * FROM " + table_);
  }
};

using RecordTypes = ::testing::Types<
    SnapshotRecord, SessionRecord, TimeLedgerRecord, TimeRuleRecord, ExclusionRecord,
    ScheduleRecord, ChronicleRecord, FollowupRecord, IdentityFactRecord, WritingRuleRecord,
    JobRecord, EntityRecord, EntityMentionRecord, EntityLinkRecord, WorkItemRecord,
    WorkContextRecord, WorkItemOrigin, WorkItemKey, WorkAdmissionRecord, AttentionEventRecord,
    WorkCompletionRecord, MemoryReviewRecord, MemoryGoldLabelRecord, MemoryGapRecord,
    FollowupRefusalRecord, ForgottenEntityRecord, RemaskState, InvocationRecord, AppEventRecord,
    NotifySenderRecord, WorkLabelRecord, FlowLaneObservationRecord, FlowWorkContextRecord,
    FlowWorkReadingRecord, FlowWorkUnderstandingEventRecord, FlowWorkUnderstandingSourceRecord,
    FlowWorkReplayRecord, FlowWorkReplayLaneRecord, FlowWorkReplaySourceRecord,
    FlowWindowReadRecord, FlowNextStepRecord, CallRecord, CallSpeakerRecord, CallSegmentRecord,
    ChatTurnRecord, DictationRunRecord, VocabularyRecord, DocumentRecord>;
TYPED_TEST_SUITE(StoredRecordTest, RecordTypes);

// The columns of a table that its record knowingly does not carry (the areas that own
// them write them with their own statements).
std::set<std::string> uncarriedColumns(const std::string& table) {
  if (table == "work_items") {
    return {"added_by",       "added_by_name",     "carry_action",   "carry_state",
            "carry_provider", "carry_external_id", "carry_attempts", "carry_at",
            "carry_error",    "merged_into",       "person_rank"};
  }
  if (table == "work_completions") return {"closed_by_name", "undone_by_name"};
  if (table == "entities") {
    return {"normalized_key",
            "normalized_aliases_json",
            "summary_line",
            "mentions_since_build",
            "last_mention_session_id",
            "state",
            "admitted_at",
            "is_self",
            "gate_mentions"};
  }
  if (table == "remask_state") return {"id"};
  return {};
}

TYPED_TEST(StoredRecordTest, CodingKeysAreExactlyTheCarriedColumnsOfTheTable) {
  std::set<std::string> columns;
  for (const std::string& c : this->db_->columnNames(this->table_)) columns.insert(c);
  std::set<std::string> keys;
  for (std::string_view k : codingKeys<TypeParam>()) keys.insert(std::string(k));
  std::set<std::string> expected = columns;
  for (const std::string& c : uncarriedColumns(this->table_)) expected.erase(c);
  EXPECT_EQ(keys, expected);
}

TYPED_TEST(StoredRecordTest, FullRecordRoundTripsThroughItsRow) {
  TypeParam record = Samples<TypeParam>::full();
  TypeParam written = record;
  store(*this->db_, written);
  EXPECT_EQ(written, record) << "an insert with the id given keeps the record";
  auto rows = fetchRecords<TypeParam>(*this->db_, "SELECT * FROM " + this->table_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], record);
}

TYPED_TEST(StoredRecordTest, MinimalRecordWritesNullsAndRoundTrips) {
  TypeParam record = Samples<TypeParam>::minimal();
  TypeParam written = record;
  store(*this->db_, written);
  if constexpr (platform::statements_detail::assignsRowID<TypeParam>()) {
    ASSERT_TRUE(written.id.has_value());
    EXPECT_EQ(*written.id, this->db_->lastInsertedRowID());
    record.id = written.id;
  }
  EXPECT_EQ(written, record);
  if constexpr (requires { record.id = std::optional<int64_t>(); }) {
    // A read-only record written by its area's own statement reads back the row id.
    record.id = this->db_->lastInsertedRowID();
  }
  Row row = *this->db_->fetchOne("SELECT * FROM " + this->table_);
  for (std::string_view column : optionalColumns<TypeParam>()) {
    if (column == "id") continue;
    EXPECT_TRUE(row.isNull(column)) << column << " took a default instead of NULL";
  }
  EXPECT_EQ(TypeParam::fromRow(row), record);
}

TYPED_TEST(StoredRecordTest, JSONRoundTripsAndLeavesAbsentOptionalsOut) {
  for (const TypeParam& record : {Samples<TypeParam>::full(), Samples<TypeParam>::minimal()}) {
    std::string text = json::write(record.toJSON());
    EXPECT_EQ(coding::decodeJSONText<TypeParam>(text), record) << text;
  }
  json::Value minimal = Samples<TypeParam>::minimal().toJSON();
  for (std::string_view column : optionalColumns<TypeParam>()) {
    EXPECT_EQ(minimal.find(column), nullptr) << column;
  }
  for (std::string_view column : requiredColumns<TypeParam>()) {
    EXPECT_NE(minimal.find(column), nullptr) << column;
  }
}

TYPED_TEST(StoredRecordTest, ExtraColumnsAreIgnoredAndColumnOrderDoesNotMatter) {
  this->storedFullRow();
  std::string reversed;
  std::vector<std::string> columns = this->db_->columnNames(this->table_);
  for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
    reversed += platform::quoteIdentifier(*it) + ", ";
  }
  Row row =
      *this->db_->fetchOne("SELECT " + reversed + "42 AS unrelated_extra FROM " + this->table_);
  EXPECT_EQ(TypeParam::fromRow(row), Samples<TypeParam>::full());
}

TYPED_TEST(StoredRecordTest, NullOrMissingRequiredColumnFailsTheRead) {
  this->storedFullRow();
  for (std::string_view column : requiredColumns<TypeParam>()) {
    for (std::string_view replacement : {"NULL", ""}) {
      std::string sql = selectReplacing(*this->db_, this->table_, column, replacement);
      EXPECT_THROW(fetchRecords<TypeParam>(*this->db_, sql), DecodingError) << sql;
    }
  }
}

TYPED_TEST(StoredRecordTest, NullOrMissingOptionalColumnReadsAsAbsent) {
  this->storedFullRow();
  for (std::string_view column : optionalColumns<TypeParam>()) {
    for (std::string_view replacement : {"NULL", ""}) {
      std::string sql = selectReplacing(*this->db_, this->table_, column, replacement);
      TypeParam read = *fetchRecord<TypeParam>(*this->db_, sql);
      EXPECT_EQ(coding::encodeJSON(read).find(column), nullptr) << sql;
    }
  }
}

TYPED_TEST(StoredRecordTest, UnknownEnumerationTextFailsTheReadNamingColumnAndText) {
  this->storedFullRow();
  for (std::string_view column : enumColumns<TypeParam>()) {
    std::string sql = selectReplacing(*this->db_, this->table_, column, "'Bogus_Text'");
    try {
      fetchRecords<TypeParam>(*this->db_, sql);
      ADD_FAILURE() << "decoded an unknown text in " << column;
    } catch (const DecodingError& e) {
      EXPECT_NE(e.description().find(std::string(column)), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("Bogus_Text"), std::string::npos) << e.description();
    }
  }
}

TYPED_TEST(StoredRecordTest, JSONMissingNullOrMistypedRequiredMemberFails) {
  const json::Value full = Samples<TypeParam>::full().toJSON();
  using Kind = DecodingError::Kind;
  for (std::string_view column : requiredColumns<TypeParam>()) {
    json::Value missing;
    missing = json::Value(json::Object{});
    for (const auto& [key, value] : full.asObject()) {
      if (key != column) missing.set(key, value);
    }
    json::Value null = full;
    null.set(std::string(column), json::Value(nullptr));
    json::Value mistyped = full;
    mistyped.set(std::string(column), json::Value(json::Array{}));
    for (auto [doc, kind] :
         {std::pair{&missing, Kind::keyNotFound}, std::pair{&null, Kind::valueNotFound},
          std::pair{&mistyped, Kind::typeMismatch}}) {
      try {
        TypeParam::fromJSON(*doc);
        ADD_FAILURE() << "decoded without a valid " << column;
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), kind) << column;
        EXPECT_EQ(e.codingPath(), std::vector<std::string>{std::string(column)});
      }
    }
  }
  for (std::string_view column : enumColumns<TypeParam>()) {
    json::Value unknown = full;
    unknown.set(std::string(column), json::Value("bogus"));
    try {
      TypeParam::fromJSON(unknown);
      ADD_FAILURE() << "decoded an unknown text in " << column;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::dataCorrupted) << column;
    }
  }
}

TYPED_TEST(StoredRecordTest, RecordsDifferingInOneFieldAreNotEqual) {
  const TypeParam full = Samples<TypeParam>::full();
  const TypeParam minimal = Samples<TypeParam>::minimal();
  EXPECT_EQ(full, full);
  // Copy each field of `minimal` into `full` one at a time; wherever the two samples differ,
  // the changed record must compare unequal.
  forEachMember<TypeParam>([&](const auto& f) {
    TypeParam changed = full;
    changed.*(f.pointer) = minimal.*(f.pointer);
    bool same = full.*(f.pointer) == minimal.*(f.pointer);
    EXPECT_EQ(changed == full, same) << f.key;
  });
}

}  // namespace
}  // namespace tavrel::store
