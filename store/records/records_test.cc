// Every stored record against the real schema: its row and its JSON round-trip, and a
// missing column, a NULL in a required column and an unknown enumeration text each fail the
// read with the row decoding error.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/records/records_test_support.h"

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

// What the tests need of one record type, behind one interface: the test bodies below are
// compiled once, not once per record type.
class RecordProbe {
 public:
  virtual ~RecordProbe() = default;

  std::string table;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> required;
  std::vector<std::string_view> optional;
  std::vector<std::string_view> enums;
  bool assignsRowID = false;

  // The full (else minimal) sample as JSON.
  virtual json::Value sampleJSON(bool full) const = 0;
  // Writes the sample. Returns whether the record still equals the sample afterwards (for
  // the minimal sample, the row id the insert assigned aside) and the row id it holds when
  // the insert assigns one.
  virtual std::pair<bool, std::optional<int64_t>> store(Database& db, bool full) const = 0;
  // Whether the record read from `row` equals the sample, its id set to `id` when given.
  virtual bool rowIsSample(const Row& row, bool full, std::optional<int64_t> id) const = 0;
  // Whether the rows the statement returns are exactly the sample, once.
  virtual bool fetchesSampleOnce(Database& db, const std::string& sql, bool full) const = 0;
  // Reads every row the statement returns; throws DecodingError.
  virtual void fetchAll(Database& db, const std::string& sql) const = 0;
  // The first row the statement returns, read and written back as JSON.
  virtual json::Value fetchOneAsJSON(Database& db, const std::string& sql) const = 0;
  // Whether the sample's JSON text reads back equal to it.
  virtual bool jsonRoundTrips(bool full) const = 0;
  // Reads a record from JSON; throws DecodingError.
  virtual void fromJSON(const json::Value& value) const = 0;
  // For each member: whether putting the minimal sample's value into the full sample
  // changes equality exactly when the two values differ.
  virtual std::vector<std::pair<std::string_view, bool>> equalityPerMember() const = 0;
  // Whether a read-only record written by its area's own statement reads back the row id.
  virtual bool readsBackRowID() const = 0;
};

template <class R>
class Probe : public RecordProbe {
 public:
  Probe() {
    table = tableOf<R>();
    keys = codingKeys<R>();
    required = requiredColumns<R>();
    optional = optionalColumns<R>();
    enums = enumColumns<R>();
    assignsRowID = platform::statements_detail::assignsRowID<R>();
  }

  static R sample(bool full) { return full ? Samples<R>::full() : Samples<R>::minimal(); }

  json::Value sampleJSON(bool full) const override { return sample(full).toJSON(); }

  std::pair<bool, std::optional<int64_t>> store(Database& db, bool full) const override {
    R record = sample(full);
    R written = record;
    tavrel::store::store(db, written);
    std::optional<int64_t> id;
    if constexpr (platform::statements_detail::assignsRowID<R>()) {
      id = written.id;
      // The minimal sample leaves the id to the insert.
      if (!full) record.id = written.id;
    }
    return {written == record, id};
  }

  bool rowIsSample(const Row& row, bool full, std::optional<int64_t> id) const override {
    R record = sample(full);
    if constexpr (requires { record.id = std::optional<int64_t>(); }) {
      if (id) record.id = id;
    }
    return R::fromRow(row) == record;
  }

  bool fetchesSampleOnce(Database& db, const std::string& sql, bool full) const override {
    std::vector<R> rows = fetchRecords<R>(db, sql);
    return rows.size() == 1 && rows[0] == sample(full);
  }

  void fetchAll(Database& db, const std::string& sql) const override { fetchRecords<R>(db, sql); }

  json::Value fetchOneAsJSON(Database& db, const std::string& sql) const override {
    return fetchRecord<R>(db, sql)->toJSON();
  }

  bool jsonRoundTrips(bool full) const override {
    R record = sample(full);
    return coding::decodeJSONText<R>(json::write(record.toJSON())) == record;
  }

  void fromJSON(const json::Value& value) const override { R::fromJSON(value); }

  std::vector<std::pair<std::string_view, bool>> equalityPerMember() const override {
    const R full = Samples<R>::full();
    const R minimal = Samples<R>::minimal();
    std::vector<std::pair<std::string_view, bool>> out = {{"(the record itself)", full == full}};
    // Copy each member of `minimal` into `full` one at a time; wherever the two samples
    // differ, the changed record must compare unequal.
    forEachMember<R>([&](const auto& f) {
      R changed = full;
      changed.*(f.pointer) = minimal.*(f.pointer);
      bool same = full.*(f.pointer) == minimal.*(f.pointer);
      out.emplace_back(f.key, (changed == full) == same);
    });
    return out;
  }

  bool readsBackRowID() const override {
    return requires(R r) { r.id = std::optional<int64_t>(); };
  }
};

struct RecordCase {
  const char* name;
  std::shared_ptr<const RecordProbe> probe;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

template <class R>
RecordCase recordCase(const char* name) {
  return RecordCase{name, std::make_shared<Probe<R>>()};
}

#define TAVREL_RECORD_CASE(R) recordCase<R>(#R)

// Every stored record type.
std::vector<RecordCase> allRecordCases() {
  return {TAVREL_RECORD_CASE(SnapshotRecord),
          TAVREL_RECORD_CASE(SessionRecord),
          TAVREL_RECORD_CASE(TimeLedgerRecord),
          TAVREL_RECORD_CASE(TimeRuleRecord),
          TAVREL_RECORD_CASE(ExclusionRecord),
          TAVREL_RECORD_CASE(ScheduleRecord),
          TAVREL_RECORD_CASE(ChronicleRecord),
          TAVREL_RECORD_CASE(FollowupRecord),
          TAVREL_RECORD_CASE(IdentityFactRecord),
          TAVREL_RECORD_CASE(WritingRuleRecord),
          TAVREL_RECORD_CASE(JobRecord),
          TAVREL_RECORD_CASE(EntityRecord),
          TAVREL_RECORD_CASE(EntityMentionRecord),
          TAVREL_RECORD_CASE(EntityLinkRecord),
          TAVREL_RECORD_CASE(WorkItemRecord),
          TAVREL_RECORD_CASE(WorkContextRecord),
          TAVREL_RECORD_CASE(WorkItemOrigin),
          TAVREL_RECORD_CASE(WorkItemKey),
          TAVREL_RECORD_CASE(WorkAdmissionRecord),
          TAVREL_RECORD_CASE(AttentionEventRecord),
          TAVREL_RECORD_CASE(WorkCompletionRecord),
          TAVREL_RECORD_CASE(MemoryReviewRecord),
          TAVREL_RECORD_CASE(MemoryGoldLabelRecord),
          TAVREL_RECORD_CASE(MemoryGapRecord),
          TAVREL_RECORD_CASE(FollowupRefusalRecord),
          TAVREL_RECORD_CASE(ForgottenEntityRecord),
          TAVREL_RECORD_CASE(RemaskState),
          TAVREL_RECORD_CASE(InvocationRecord),
          TAVREL_RECORD_CASE(AppEventRecord),
          TAVREL_RECORD_CASE(NotifySenderRecord),
          TAVREL_RECORD_CASE(WorkLabelRecord),
          TAVREL_RECORD_CASE(FlowLaneObservationRecord),
          TAVREL_RECORD_CASE(FlowWorkContextRecord),
          TAVREL_RECORD_CASE(FlowWorkReadingRecord),
          TAVREL_RECORD_CASE(FlowWorkUnderstandingEventRecord),
          TAVREL_RECORD_CASE(FlowWorkUnderstandingSourceRecord),
          TAVREL_RECORD_CASE(FlowWorkReplayRecord),
          TAVREL_RECORD_CASE(FlowWorkReplayLaneRecord),
          TAVREL_RECORD_CASE(FlowWorkReplaySourceRecord),
          TAVREL_RECORD_CASE(FlowWindowReadRecord),
          TAVREL_RECORD_CASE(FlowNextStepRecord),
          TAVREL_RECORD_CASE(FlowSessionRecord),
          TAVREL_RECORD_CASE(FlowLaneRecord),
          TAVREL_RECORD_CASE(FlowEventRecord),
          TAVREL_RECORD_CASE(FlowIntentCheckRecord),
          TAVREL_RECORD_CASE(FlowQueueRecord),
          TAVREL_RECORD_CASE(DriftRuleRecord),
          TAVREL_RECORD_CASE(FlowDetectorConfidenceRecord),
          TAVREL_RECORD_CASE(FlowSensorRunRecord),
          TAVREL_RECORD_CASE(FlowSensorPackRecord),
          TAVREL_RECORD_CASE(TipRecord),
          TAVREL_RECORD_CASE(CallRecord),
          TAVREL_RECORD_CASE(CallSpeakerRecord),
          TAVREL_RECORD_CASE(CallSegmentRecord),
          TAVREL_RECORD_CASE(ChatTurnRecord),
          TAVREL_RECORD_CASE(DictationRunRecord),
          TAVREL_RECORD_CASE(VocabularyRecord),
          TAVREL_RECORD_CASE(DocumentRecord)};
}

class StoredRecordTest : public ::testing::TestWithParam<RecordCase> {
 protected:
  const RecordProbe& probe_ = *GetParam().probe;
  // Foreign keys off: the samples point at rows that need not exist.
  std::unique_ptr<Database> db_ = migratedDatabase(/*foreignKeys=*/false);
  const std::string& table_ = probe_.table;

  void storeFull() { probe_.store(*db_, true); }
};

INSTANTIATE_TEST_SUITE_P(Records, StoredRecordTest, ::testing::ValuesIn(allRecordCases()),
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST_P(StoredRecordTest, CodingKeysAreExactlyTheCarriedColumnsOfTheTable) {
  std::set<std::string> columns;
  for (const std::string& c : db_->columnNames(table_)) columns.insert(c);
  std::set<std::string> keys;
  for (std::string_view k : probe_.keys) keys.insert(std::string(k));
  std::set<std::string> expected = columns;
  for (const std::string& c : uncarriedColumns(table_)) expected.erase(c);
  EXPECT_EQ(keys, expected);
}

TEST_P(StoredRecordTest, FullRecordRoundTripsThroughItsRow) {
  EXPECT_TRUE(probe_.store(*db_, true).first) << "an insert with the id given keeps the record";
  EXPECT_TRUE(probe_.fetchesSampleOnce(*db_, "SELECT * FROM " + table_, true));
}

TEST_P(StoredRecordTest, MinimalRecordWritesNullsAndRoundTrips) {
  auto [kept, assigned] = probe_.store(*db_, false);
  EXPECT_TRUE(kept);
  std::optional<int64_t> id = assigned;
  if (probe_.assignsRowID) {
    ASSERT_TRUE(assigned.has_value());
    EXPECT_EQ(*assigned, db_->lastInsertedRowID());
  }
  // A read-only record written by its area's own statement reads back the row id.
  if (probe_.readsBackRowID()) id = db_->lastInsertedRowID();
  Row row = *db_->fetchOne("SELECT * FROM " + table_);
  for (std::string_view column : probe_.optional) {
    if (column == "id") continue;
    EXPECT_TRUE(row.isNull(column)) << column << " took a default instead of NULL";
  }
  EXPECT_TRUE(probe_.rowIsSample(row, false, id));
}

TEST_P(StoredRecordTest, JSONRoundTripsAndLeavesAbsentOptionalsOut) {
  for (bool full : {true, false}) {
    EXPECT_TRUE(probe_.jsonRoundTrips(full)) << json::write(probe_.sampleJSON(full));
  }
  json::Value minimal = probe_.sampleJSON(false);
  for (std::string_view column : probe_.optional) {
    EXPECT_EQ(minimal.find(column), nullptr) << column;
  }
  for (std::string_view column : probe_.required) {
    EXPECT_NE(minimal.find(column), nullptr) << column;
  }
}

TEST_P(StoredRecordTest, ExtraColumnsAreIgnoredAndColumnOrderDoesNotMatter) {
  storeFull();
  std::string reversed;
  std::vector<std::string> columns = db_->columnNames(table_);
  for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
    reversed += platform::quoteIdentifier(*it) + ", ";
  }
  Row row = *db_->fetchOne("SELECT " + reversed + "42 AS unrelated_extra FROM " + table_);
  EXPECT_TRUE(probe_.rowIsSample(row, true, std::nullopt));
}

TEST_P(StoredRecordTest, NullOrMissingRequiredColumnFailsTheRead) {
  storeFull();
  for (std::string_view column : probe_.required) {
    for (std::string_view replacement : {"NULL", ""}) {
      std::string sql = selectReplacing(*db_, table_, column, replacement);
      EXPECT_THROW(probe_.fetchAll(*db_, sql), DecodingError) << sql;
    }
  }
}

TEST_P(StoredRecordTest, NullOrMissingOptionalColumnReadsAsAbsent) {
  storeFull();
  for (std::string_view column : probe_.optional) {
    for (std::string_view replacement : {"NULL", ""}) {
      std::string sql = selectReplacing(*db_, table_, column, replacement);
      EXPECT_EQ(probe_.fetchOneAsJSON(*db_, sql).find(column), nullptr) << sql;
    }
  }
}

TEST_P(StoredRecordTest, UnknownEnumerationTextFailsTheReadNamingColumnAndText) {
  storeFull();
  for (std::string_view column : probe_.enums) {
    std::string sql = selectReplacing(*db_, table_, column, "'Bogus_Text'");
    try {
      probe_.fetchAll(*db_, sql);
      ADD_FAILURE() << "decoded an unknown text in " << column;
    } catch (const DecodingError& e) {
      EXPECT_NE(e.description().find(std::string(column)), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("Bogus_Text"), std::string::npos) << e.description();
    }
  }
}

TEST_P(StoredRecordTest, JSONMissingNullOrMistypedRequiredMemberFails) {
  const json::Value full = probe_.sampleJSON(true);
  using Kind = DecodingError::Kind;
  for (std::string_view column : probe_.required) {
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
        probe_.fromJSON(*doc);
        ADD_FAILURE() << "decoded without a valid " << column;
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), kind) << column;
        EXPECT_EQ(e.codingPath(), std::vector<std::string>{std::string(column)});
      }
    }
  }
  for (std::string_view column : probe_.enums) {
    json::Value unknown = full;
    unknown.set(std::string(column), json::Value("bogus"));
    try {
      probe_.fromJSON(unknown);
      ADD_FAILURE() << "decoded an unknown text in " << column;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::dataCorrupted) << column;
    }
  }
}

TEST_P(StoredRecordTest, RecordsDifferingInOneFieldAreNotEqual) {
  for (const auto& [key, right] : probe_.equalityPerMember()) EXPECT_TRUE(right) << key;
}

}  // namespace
}  // namespace tavrel::store
