#include "platform/record_coding.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/record_statements.h"

namespace tavrel::coding_test {

enum class Shade { light, darkGrey };
TAVREL_ENUM_TEXTS(Shade, "light", "dark_grey");

// A value with a hand-made coding: one integer written as a string, JSON null meaning zero.
struct Tally {
  int64_t n = 0;
  bool operator==(const Tally&) const = default;
};

}  // namespace tavrel::coding_test

template <>
struct tavrel::JSONCoding<tavrel::coding_test::Tally> {
  static constexpr bool nullIsValue = true;
  static json::Value encode(const coding_test::Tally& t) {
    return json::Value(std::to_string(t.n));
  }
  static coding_test::Tally decode(const json::Value& v, std::vector<std::string>& path) {
    if (v.isNull()) return {};
    return coding_test::Tally{std::stoll(coding::readString(v, path))};
  }
};

namespace tavrel::coding_test {

struct Swatch {
  std::string name{};
  Shade shade = Shade::light;
  bool operator==(const Swatch&) const = default;
  static constexpr auto members() {
    return std::tuple{member("name", &Swatch::name), member("shade", &Swatch::shade)};
  }
};

struct Palette {
  std::optional<int64_t> id{};
  std::string title{};
  double weight = 0;
  bool shared = false;
  std::optional<Shade> accent{};
  std::string blob{};
  int64_t createdAt = 0;
  std::vector<Swatch> swatches{};
  std::map<Shade, int64_t> counts{};
  std::map<Shade, int64_t> hints{};
  std::map<std::string, Tally> tallies{};
  Tally total{};
  bool pinned = false;

  static constexpr std::string_view databaseTableName = "palettes";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = Palette;
    return std::tuple{member("id", &R::id),
                      member("title", &R::title),
                      member("weight", &R::weight),
                      member("shared", &R::shared),
                      member("accent", &R::accent),
                      member("blob", &R::blob).bytes(),
                      member("created_at", &R::createdAt).json("createdAt"),
                      member("swatches", &R::swatches).jsonOnly(),
                      member("counts", &R::counts).jsonOnly(),
                      member("hints", &R::hints).jsonOnly().skipUnknownKeys(),
                      member("tallies", &R::tallies).jsonOnly(),
                      member("total", &R::total).jsonOnly(),
                      member("pinned", &R::pinned).jsonOnly().orDefault()};
  }
  TAVREL_STORED_RECORD(Palette)
};
TAVREL_DEFINE_STORED_RECORD(Palette)

struct ExactNote {
  std::string text{};
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() { return std::tuple{member("text", &ExactNote::text)}; }
  TAVREL_RECORD(ExactNote)
};
TAVREL_DEFINE_RECORD(ExactNote)

// A reader of loosely written documents: stray members of another type count as absent.
struct Loose {
  std::optional<std::string> note{};
  std::optional<Swatch> swatch{};
  std::map<std::string, std::optional<int64_t>> sizes{};
  std::vector<std::optional<Shade>> shades{};
  int64_t count = 0;
  static constexpr auto members() {
    using R = Loose;
    return Members{member("note", &R::note).lenient(), member("swatch", &R::swatch).lenient(),
                   member("sizes", &R::sizes).lenient().orDefault(),
                   member("shades", &R::shades).lenient().orDefault(), member("count", &R::count)};
  }
};

// A nested record whose members are not in key order.
struct Stop {
  std::string word{};
  int64_t at = 0;
  static constexpr auto members() {
    return Members{member("word", &Stop::word), member("at", &Stop::at)};
  }
};

// Columns that hold JSON text, and enumerations read leniently.
struct Board {
  int64_t id = 0;
  Shade shade = Shade::light;
  Shade trim = Shade::darkGrey;
  std::optional<Shade> edge{};
  std::vector<std::string> tags{};
  std::optional<std::vector<int64_t>> ids{};
  std::vector<Stop> stops{};
  std::optional<Stop> lead{};

  static constexpr auto members() {
    using R = Board;
    return Members{member("id", &R::id),
                   member("shade", &R::shade).unknownSkipsRow(),
                   member("trim", &R::trim).columnOrDefault(),
                   member("edge", &R::edge).columnOrDefault(),
                   member("tags", &R::tags).jsonText().slashesEscaped().columnOrDefault(),
                   member("ids_json", &R::ids).json("ids").jsonText().columnOrDefault(),
                   member("stops", &R::stops).jsonText(),
                   member("lead", &R::lead).jsonText()};
  }
  TAVREL_STORED_RECORD(Board)
};
TAVREL_DEFINE_STORED_RECORD(Board)

namespace {

Palette sample() {
  Palette p;
  p.id = 7;
  p.title = "Caf\u00e9";
  p.weight = 0.5;
  p.shared = true;
  p.accent = Shade::darkGrey;
  p.blob = std::string("\x00\xff\x10", 3);
  p.createdAt = 1700000000000;
  p.swatches = {{"ink", Shade::darkGrey}, {"paper", Shade::light}};
  p.counts = {{Shade::light, 2}};
  p.hints = {{Shade::darkGrey, 1}};
  p.tallies = {{"a", Tally{3}}};
  p.total = Tally{9};
  p.pinned = true;
  return p;
}

constexpr const char* kSampleJSON =
    R"({"accent":"dark_grey","blob":"AP8Q","counts":{"light":2},"createdAt":1700000000000,)"
    R"("hints":{"dark_grey":1},"id":7,"pinned":true,"shared":true,)"
    R"("swatches":[{"name":"ink","shade":"dark_grey"},{"name":"paper","shade":"light"}],)"
    R"("tallies":{"a":"3"},"title":"Café","total":"9","weight":0.5})";

TEST(RecordCodingTest, JSONWritesKeysTextsBytesAndLeavesAbsentOptionalsOut) {
  EXPECT_EQ(json::write(sample().toJSON()), kSampleJSON);
  EXPECT_EQ(Palette::fromJSON(json::parse(kSampleJSON)), sample());
  Palette bare;
  EXPECT_EQ(json::write(bare.toJSON()),
            R"({"blob":"","counts":{},"createdAt":0,"hints":{},"pinned":false,"shared":false,)"
            R"("swatches":[],"tallies":{},"title":"","total":"0","weight":0})");
  EXPECT_EQ(Palette::fromJSON(bare.toJSON()), bare);
}

TEST(RecordCodingTest, JSONFailuresCarryTheirKindAndPath) {
  using K = DecodingError::Kind;
  struct Case {
    const char* change;  // members replacing the sample's
    K kind;
    const char* path;       // pathText
    size_t codingPathSize;  // the full coding path (a missing key included)
  };
  const Case cases[] = {
      {R"("title":null)", K::valueNotFound, "title", 1},
      {R"("weight":"x")", K::typeMismatch, "weight", 1},
      {R"("shared":1)", K::typeMismatch, "shared", 1},
      {R"("createdAt":1.5)", K::dataCorrupted, "createdAt", 1},
      {R"("createdAt":1e30)", K::dataCorrupted, "createdAt", 1},
      {R"("accent":"Light")", K::dataCorrupted, "accent", 1},
      {R"("blob":"AP8")", K::dataCorrupted, "blob", 1},
      {R"("swatches":[{"name":"a","shade":"light"},{"name":"b"}])", K::keyNotFound, "swatches.1",
       3},
      {R"("swatches":{})", K::typeMismatch, "swatches", 1},
      {R"("counts":{"beige":1})", K::dataCorrupted, "counts.beige", 2},
      {R"("hints":{"beige":"x"})", K::typeMismatch, "hints.beige", 2},
      {R"("tallies":{"a":5})", K::typeMismatch, "tallies.a", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    json::Value doc = json::parse(kSampleJSON);
    json::Value change = json::parse(std::string("{") + c.change + "}");
    for (const auto& [k, v] : change.asObject()) doc.set(k, v);
    try {
      Palette::fromJSON(doc);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.description();
      EXPECT_EQ(e.pathText(), c.path);
      EXPECT_EQ(e.codingPath().size(), c.codingPathSize);
    }
  }
  // A missing key: the path is the object's, the coding path ends with the key.
  json::Value doc = json::parse(kSampleJSON);
  std::erase_if(doc.asObject(), [](const json::Member& m) { return m.first == "weight"; });
  try {
    Palette::fromJSON(doc);
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), K::keyNotFound);
    EXPECT_EQ(e.pathText(), "");
    EXPECT_EQ(e.codingPath(), std::vector<std::string>{"weight"});
    EXPECT_EQ(e.description(), "No value associated with key \"weight\".");
  }
  EXPECT_THROW(Palette::fromJSON(json::parse("[]")), DecodingError);
}

TEST(RecordCodingTest, DefaultsUnknownKeysAndNullValues) {
  json::Value doc = json::parse(kSampleJSON);
  doc.set("pinned", json::Value(nullptr));
  doc.set("hints", json::parse(R"({"beige":4,"light":3})"));
  doc.set("total", json::Value(nullptr));
  Palette p = Palette::fromJSON(doc);
  EXPECT_FALSE(p.pinned) << "a null member marked orDefault keeps its default";
  EXPECT_EQ(p.hints, (std::map<Shade, int64_t>{{Shade::light, 3}}));
  EXPECT_EQ(p.total, Tally{0}) << "null is a value of a type that says so";
  std::erase_if(doc.asObject(), [](const json::Member& m) { return m.first == "accent"; });
  EXPECT_EQ(Palette::fromJSON(doc).accent, std::nullopt);
}

TEST(RecordCodingTest, RowsCarryTheStoredMembersOnly) {
  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  db.execute(
      "CREATE TABLE palettes (id INTEGER PRIMARY KEY, title TEXT NOT NULL, weight REAL, "
      "shared INTEGER, accent TEXT, blob TEXT, created_at INTEGER, extra TEXT DEFAULT 'x')");
  Palette p = sample();
  p.id.reset();
  platform::ColumnValues columns = p.columnValues();
  ASSERT_EQ(columns.size(), 7u);
  EXPECT_EQ(columns[6].first, "created_at");
  platform::insertRecord(db, p);
  ASSERT_TRUE(p.id);
  Palette read = *platform::fetchRecord<Palette>(db, "SELECT * FROM palettes");
  EXPECT_EQ(read.title, p.title);
  EXPECT_EQ(read.accent, Shade::darkGrey);
  EXPECT_EQ(read.blob, p.blob);
  EXPECT_TRUE(read.swatches.empty()) << "JSON-only members stay default in rows";

  using K = DecodingError::Kind;
  const std::pair<const char*, K> failures[] = {
      {"SELECT 1 AS id, 'a' AS title, 1.0 AS weight, 1 AS shared, 0 AS created_at",
       K::keyNotFound},  // no blob
      {"SELECT 'a' AS title, NULL AS weight, 1 AS shared, '' AS blob, 0 AS created_at",
       K::valueNotFound},
      {"SELECT 'a' AS title, 'w' AS weight, 1 AS shared, '' AS blob, 0 AS created_at",
       K::typeMismatch},
      {"SELECT 'a' AS title, 1 AS weight, 1 AS shared, 'Light' AS accent, '' AS blob, "
       "0 AS created_at",
       K::dataCorrupted},
  };
  for (const auto& [select, kind] : failures) {
    try {
      Palette::fromRow(*db.fetchOne(select));
      ADD_FAILURE() << select;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), kind) << select << ": " << e.description();
      EXPECT_EQ(e.codingPath().size(), 1u) << select;
    }
  }
}

// A stepping statement is read in place, by column indexes found once; a copied row by name.
// Both give the same record, or the same error, for every shape of row.
TEST(RecordCodingTest, StatementsDecodeExactlyAsCopiedRowsDo) {
  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  struct Case {
    const char* select;
    const char* error;  // none: decodes
  } cases[] = {
      {"SELECT 'a' AS title, 1 AS weight, 1 AS shared, '' AS blob, 0 AS created_at", nullptr},
      {"SELECT 0 AS created_at, x'00ff' AS blob, 2 AS shared, 2.0 AS weight, 'dark_grey' AS "
       "accent, "
       "'x' AS extra, 'Café' AS title, 5.0 AS id",
       nullptr},
      {"SELECT x'6869' AS title, 1 AS weight, 0 AS shared, '' AS blob, 0 AS created_at, NULL AS "
       "accent, NULL AS id",
       nullptr},
      {"SELECT 'a' AS title, 1 AS weight, 1 AS shared, 0 AS created_at",
       "could not decode column \"blob\": no such column in row"},
      {"SELECT 'a' AS title, NULL AS weight, 1 AS shared, '' AS blob, 0 AS created_at",
       "could not decode column \"weight\": unexpected NULL"},
      {"SELECT 'a' AS title, 'w' AS weight, 1 AS shared, '' AS blob, 0 AS created_at",
       "could not decode column \"weight\": expected a number, found TEXT"},
      {"SELECT 'a' AS title, 1 AS weight, 1 AS shared, '' AS blob, 0.5 AS created_at",
       "could not decode column \"created_at\": expected an integer, found REAL"},
      {"SELECT 7 AS title, 1 AS weight, 1 AS shared, '' AS blob, 0 AS created_at",
       "could not decode column \"title\": expected a text, found INTEGER"},
      {"SELECT 'a' AS title, 1 AS weight, 1 AS shared, 'Light' AS accent, '' AS blob, "
       "0 AS created_at",
       "column \"accent\": \"Light\" names no case of Shade"},
      {"SELECT 'a' AS title, 1 AS weight, 1 AS shared, 3 AS accent, '' AS blob, 0 AS created_at",
       "could not decode column \"accent\": expected a text, found INTEGER"},
  };
  auto describe = [](const std::function<Palette()>& read) -> std::string {
    try {
      return json::write(read().toJSON());
    } catch (const DecodingError& e) {
      return "error: " + e.description();
    }
  };
  for (const Case& c : cases) {
    std::string fromRow = describe([&] { return Palette::fromRow(*db.fetchOne(c.select)); });
    std::string fromStatement =
        describe([&] { return platform::fetchRecords<Palette>(db, c.select).at(0); });
    EXPECT_EQ(fromStatement, fromRow) << c.select;
    if (c.error) {
      EXPECT_EQ(fromRow, std::string("error: ") + c.error) << c.select;
    }
  }

  // Rows of one statement do not leak into each other: a long text, a NULL, a short text.
  db.execute(
      "CREATE TABLE palettes (id INTEGER PRIMARY KEY, title TEXT, weight REAL, "
      "shared INTEGER, accent TEXT, blob BLOB, created_at INTEGER)");
  db.execute(
      "INSERT INTO palettes VALUES (1, ?, 1, 1, 'light', x'01', 1), "
      "(2, 'b', 1, 0, NULL, x'', 2), (3, 'c', 1, 0, 'dark_grey', x'02', 3)",
      {std::string(300, 'a')});
  auto read = platform::fetchRecords<Palette>(db, "SELECT * FROM palettes ORDER BY id");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].title, std::string(300, 'a'));
  EXPECT_EQ(read[1].title, "b");
  EXPECT_EQ(read[1].accent, std::nullopt);
  EXPECT_EQ(read[1].blob, "");
  EXPECT_EQ(read[2].accent, Shade::darkGrey);
  EXPECT_EQ(read[2].blob, "\x02");
  EXPECT_EQ(read[2], *platform::fetchRecord<Palette>(db, "SELECT * FROM palettes WHERE id = 3"));
}

TEST(RecordCodingTest, EqualityFollowsTheRecordsTextRule) {
  Palette a = sample(), b = sample();
  b.title = "Cafe\u0301";
  EXPECT_EQ(a, b) << "canonically equivalent texts are equal";
  b.blob.push_back('\0');
  EXPECT_FALSE(a == b) << "bytes compare as bytes";
  b = sample();
  b.swatches[1].shade = Shade::darkGrey;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(ExactNote{"caf\u00e9"} == ExactNote{"cafe\u0301"});
  EXPECT_EQ(ExactNote{"x"}, ExactNote{"x"});
}

TEST(RecordCodingTest, EnumerationTextsAndBase64) {
  EXPECT_EQ(enumText(Shade::darkGrey), "dark_grey");
  EXPECT_EQ(enumFromText<Shade>("dark_grey"), Shade::darkGrey);
  EXPECT_EQ(enumFromText<Shade>("darkGrey"), std::nullopt);
  EXPECT_EQ(enumCases<Shade>().size(), 2u);
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\xff\x00\x80\x7f", 4)}) {
    EXPECT_EQ(coding::base64Decode(coding::base64Encode(bytes)), bytes);
  }
  for (const char* bad : {"A", "AB=C", "AB==CDEF", "AQ=", "AR==", "AP9=", "A@==", "QUJD\n"}) {
    EXPECT_EQ(coding::base64Decode(bad), std::nullopt) << bad;
  }
}

TEST(RecordCodingTest, LenientOptionalsReadWhatDoesNotDecodeAsAbsent) {
  auto read = [](const char* text) { return coding::decodeJSON<Loose>(json::parse(text)); };
  Loose all = read(
      R"({"note":"n","swatch":{"name":"ink","shade":"light"},"sizes":{"a":1,"b":"x","c":null},)"
      R"("shades":["light",7,"bogus",null],"count":2})");
  EXPECT_EQ(all.note, "n");
  ASSERT_TRUE(all.swatch);
  EXPECT_EQ(all.swatch->name, "ink");
  EXPECT_EQ(all.sizes, (std::map<std::string, std::optional<int64_t>>{
                           {"a", 1}, {"b", std::nullopt}, {"c", std::nullopt}}));
  EXPECT_EQ(all.shades, (std::vector<std::optional<Shade>>{Shade::light, std::nullopt, std::nullopt,
                                                           std::nullopt}));
  // A mistyped member, a record missing a required member: absent, and the read goes on.
  Loose stray = read(R"({"note":5,"swatch":{"name":"ink"},"count":3})");
  EXPECT_FALSE(stray.note);
  EXPECT_FALSE(stray.swatch);
  EXPECT_EQ(stray.count, 3);
  // Leniency is the optional's: the map itself and the members not marked still fail, and a
  // failure after a lenient one names its own path.
  for (const auto& [text, path] :
       {std::pair{R"({"sizes":[],"count":1})", "sizes"},
        std::pair{R"({"swatch":{"name":"ink","shade":1},"count":"1"})", "count"}}) {
    try {
      read(text);
      ADD_FAILURE() << text;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch) << text;
      EXPECT_EQ(e.pathText(), path) << text;
    }
  }
  // Written back, an absent element of a list or map is null.
  EXPECT_EQ(json::write(coding::encodeJSON(all)),
            R"({"count":2,"note":"n","shades":["light",null,null,null],)"
            R"("sizes":{"a":1,"b":null,"c":null},"swatch":{"name":"ink","shade":"light"}})");
}

// A JSON-text member is its value in JSON and its compact text in a row (object members in
// declaration order, "/" escaped only where asked); both read back to the same record.
TEST(RecordCodingTest, JSONTextColumnsRoundTrip) {
  Board b;
  b.id = 1;
  b.shade = Shade::darkGrey;
  b.tags = {"a/b", "\u00e9"};
  b.ids = std::vector<int64_t>{3, -1};
  b.stops = {{"go/on", 5}};
  b.lead = Stop{"x", 1};
  platform::ColumnValues columns = b.columnValues();
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(std::get<std::string>(columns[4].second), "[\"a\\/b\",\"\u00e9\"]");
  EXPECT_EQ(std::get<std::string>(columns[5].second), "[3,-1]");
  EXPECT_EQ(std::get<std::string>(columns[6].second), R"([{"word":"go/on","at":5}])");
  EXPECT_EQ(json::write(b.toJSON()),
            R"({"id":1,"ids":[3,-1],"lead":{"at":1,"word":"x"},"shade":"dark_grey",)"
            R"("stops":[{"at":5,"word":"go/on"}],"tags":["a/b","é"],"trim":"dark_grey"})");
  EXPECT_EQ(Board::fromJSON(b.toJSON()), b);

  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  db.execute(
      "CREATE TABLE boards (id INTEGER, shade TEXT, trim TEXT, edge TEXT, tags TEXT, "
      "ids_json TEXT, stops TEXT, lead TEXT)");
  platform::insertRow(db, "boards", columns);
  Board bare;
  bare.id = 2;
  platform::insertRow(db, "boards", bare.columnValues());
  EXPECT_EQ(db.fetchOne("SELECT ids_json, lead FROM boards WHERE id = 2")->isNull("lead"), true);
  std::vector<Board> read = platform::fetchRecords<Board>(db, "SELECT * FROM boards ORDER BY id");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], b);
  EXPECT_EQ(read[1], bare);

  // One column of a record, read and written as the record reads and writes it.
  EXPECT_EQ(coding::memberColumnValue(&Board::tags, b.tags), columns[4].second);
  EXPECT_EQ(coding::memberColumnValue(&Board::ids, std::optional<std::vector<int64_t>>{}),
            platform::DatabaseValue{});
  EXPECT_EQ(coding::readMemberColumn(&Board::tags, *db.fetchOne("SELECT tags FROM boards")),
            b.tags);
  EXPECT_EQ(coding::readMemberColumn(&Board::tags, *db.fetchOne("SELECT 'x' AS tags")),
            std::vector<std::string>{});
  EXPECT_EQ(coding::jsonColumnText(std::vector<std::string>{"a/b"}), R"(["a/b"])");
  EXPECT_EQ(coding::decodeJSONColumnText<std::vector<int64_t>>("[ 7 , 8 ]", "ids"),
            (std::vector<int64_t>{7, 8}));
  EXPECT_THROW(coding::decodeJSONColumnText<std::vector<int64_t>>("[7,\"8\"]", "ids"),
               DecodingError);
  EXPECT_EQ(
      coding::decodeJSONColumnText<std::vector<int64_t>>("[7,\"8\"]", "ids", kColumnOrDefault),
      std::vector<int64_t>{});
}

// What a row with an unreadable column gives: the member's default where it says so, no
// record where an unknown word skips the row, an error otherwise. A copied row and a stepping
// statement agree.
TEST(RecordCodingTest, LenientColumnsKeepDefaultsOrSkipTheRow) {
  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  const std::string plain = R"({"id":1,"shade":"light","stops":[],"tags":[],"trim":"dark_grey"})";
  struct Case {
    std::string columns;  // after "SELECT 1 AS id, "
    std::string read;     // the record's JSON, "skipped", or "error: " and the description
  } cases[] = {
      {"'light' AS shade, '[]' AS stops", plain},
      {"'light' AS shade, '[]' AS stops, 'light' AS trim, 'dark_grey' AS edge, "
       "'[\"a\"]' AS tags, '[1]' AS ids_json",
       R"({"edge":"dark_grey","id":1,"ids":[1],"shade":"light","stops":[],"tags":["a"],)"
       R"("trim":"light"})"},
      // Unknown words, NULL and values of another type keep the default.
      {"'light' AS shade, '[]' AS stops, 'Light' AS trim, 'grey' AS edge", plain},
      {"'light' AS shade, '[]' AS stops, NULL AS trim, 3 AS edge", plain},
      // JSON text that does not read as the member, or reads as null.
      {"'light' AS shade, '[]' AS stops, 'not json' AS tags, '[1,2.5]' AS ids_json", plain},
      {"'light' AS shade, '[]' AS stops, '[\"a\",1]' AS tags, 'null' AS ids_json, "
       "'null' AS lead",
       plain},
      {"'light' AS shade, '[]' AS stops, 7 AS tags, 2.5 AS ids_json", plain},
      {"'light' AS shade, '[]' AS stops, '[1.0,2]' AS ids_json",
       R"({"id":1,"ids":[1,2],"shade":"light","stops":[],"tags":[],"trim":"dark_grey"})"},
      // An unknown word of the row's kind: no record.
      {"'Dark' AS shade, '[]' AS stops", "skipped"},
      {"NULL AS shade, '[]' AS stops", "error: could not decode column \"shade\": unexpected NULL"},
      // A JSON-text member without a default: its errors.
      {"'light' AS shade, NULL AS stops", "error: column \"stops\": unexpected NULL"},
      {"'light' AS shade, '[' AS stops", "error: column \"stops\": not JSON text: "},
      {R"('light' AS shade, '[{"word":"a"}]' AS stops)",
       "error: No value associated with key \"at\"."},
      {"'light' AS shade, '[]' AS stops, '{}' AS lead",
       "error: No value associated with key \"word\"."},
  };
  auto describe = [](const std::function<std::optional<Board>()>& read) -> std::string {
    try {
      std::optional<Board> board = read();
      return board ? json::write(board->toJSON()) : "skipped";
    } catch (const DecodingError& e) {
      return "error: " + e.description();
    }
  };
  for (const Case& c : cases) {
    const std::string select = "SELECT 1 AS id, " + c.columns;
    SCOPED_TRACE(select);
    std::string fromRow = describe([&] { return Board::fromKnownRow(*db.fetchOne(select)); });
    std::string fromStatement = describe([&] { return platform::fetchRecord<Board>(db, select); });
    EXPECT_EQ(fromStatement, fromRow);
    EXPECT_EQ(fromRow.substr(0, c.read.size()), c.read);
  }
  // One column alone, read as such a member is read.
  EXPECT_EQ(coding::readColumn<std::optional<Shade>>(*db.fetchOne("SELECT 'grey' AS edge"), "edge",
                                                     kColumnOrDefault),
            std::nullopt);
  EXPECT_THROW(
      coding::readColumn<std::optional<Shade>>(*db.fetchOne("SELECT 'grey' AS edge"), "edge"),
      DecodingError);
  // `fromRow` has no way to leave a row out: it fails on the word.
  EXPECT_THROW(Board::fromRow(*db.fetchOne("SELECT 1 AS id, 'Dark' AS shade, '[]' AS stops")),
               DecodingError);
  // Statement readers leave such rows out and go on.
  std::vector<Board> boards = platform::fetchRecords<Board>(
      db,
      "SELECT 1 AS id, 'light' AS shade, '[]' AS stops UNION ALL SELECT 2, 'Dark', '[]' "
      "UNION ALL SELECT 3, 'dark_grey', '[]'");
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[1].id, 3);
}

}  // namespace
}  // namespace tavrel::coding_test
