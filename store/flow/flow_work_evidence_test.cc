// Evidence references: cutting, digests (against CPython's hashlib on generated multi-byte
// texts), re-checking, and the JSON form.
#include "store/flow/flow_work_evidence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unordered_set>

#include "platform/json.h"
#include "tests/test_paths.h"

namespace tavrel::store {
namespace {

using Field = FlowWorkEvidenceReference::Field;
using Range = std::pair<int64_t, int64_t>;

SnapshotRecord snap(std::string text, std::optional<int64_t> id = 7) {
  SnapshotRecord s = SnapshotRecord::make({.capturedAt = 1, .appBundleID = "a", .appName = "A"});
  s.id = id;
  s.text = std::move(text);
  return s;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(FlowWorkEvidence, MakeAndExcerpt) {
  SnapshotRecord s = snap("abc");
  auto ref = FlowWorkEvidenceReference::make(s, Field::text, std::nullopt);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->utf8Start, 0);
  EXPECT_EQ(ref->utf8End, 3);
  EXPECT_EQ(ref->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ref->excerpt(s), "abc");

  SnapshotRecord s2 = snap("héllo");  // é is two bytes: 1..3
  struct Case {
    const char* name;
    SnapshotRecord snapshot;
    Field field;
    std::optional<Range> range;
  };
  const std::vector<Case> none = {
      {"absent field", s2, Field::url, std::nullopt},
      {"empty field", snap(""), Field::text, std::nullopt},
      {"no id", snap("abc", std::nullopt), Field::text, std::nullopt},
      {"past the end", s2, Field::text, Range{0, 7}},
      {"negative start", s2, Field::text, Range{-1, 2}},
      {"ends inside a character", s2, Field::text, Range{0, 2}},
      {"starts inside a character", s2, Field::text, Range{2, 4}},
      {"empty range", s2, Field::text, Range{3, 3}},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(FlowWorkEvidenceReference::make(c.snapshot, c.field, c.range));
  }

  auto e = FlowWorkEvidenceReference::make(s2, Field::text, Range{1, 3});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->excerpt(s2), "é");
  EXPECT_FALSE(e->excerpt(snap("héllo", 8)));        // another snapshot, same text
  EXPECT_FALSE(e->excerpt(snap("hèllo")));           // the cited bytes changed
  EXPECT_EQ(e->excerpt(snap("héllo, world")), "é");  // a change elsewhere keeps it
  FlowWorkEvidenceReference upper = *e;
  for (char& ch : upper.sha256) ch = static_cast<char>(std::toupper(ch));
  EXPECT_FALSE(upper.excerpt(s2));
  FlowWorkEvidenceReference empty = *e;
  empty.utf8End = empty.utf8Start;
  EXPECT_FALSE(empty.excerpt(s2));
}

TEST(FlowWorkEvidence, DigestsMatchHashlibOnMultiByteTexts) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/flow/evidence_sha256.tsv");
  ASSERT_TRUE(in) << "missing golden file";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex, digest;
    int64_t lo = 0, hi = 0;
    fields >> hex >> lo >> hi >> digest;
    SnapshotRecord s = snap(unhex(hex));
    s.selectedText = s.text;
    auto ref = FlowWorkEvidenceReference::make(s, Field::selectedText, Range{lo, hi});
    SCOPED_TRACE(line);
    if (digest == "-") {
      EXPECT_FALSE(ref);
    } else {
      ASSERT_TRUE(ref);
      EXPECT_EQ(ref->sha256, digest);
      EXPECT_TRUE(ref->excerpt(s));
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(FlowWorkEvidence, JSONFormAndSets) {
  FlowWorkEvidenceReference r{.snapshotID = 4,
                              .field = Field::windowTitle,
                              .utf8Start = 1,
                              .utf8End = 5,
                              .sha256 = std::string(64, 'a')};
  json::WriteOptions inOrder;
  inOrder.keyOrder = json::KeyOrder::insertion;
  EXPECT_EQ(json::write(r.toJSON(), inOrder),
            "{\"snapshotID\":4,\"field\":\"windowTitle\",\"utf8Start\":1,\"utf8End\":5,"
            "\"sha256\":\"" +
                std::string(64, 'a') + "\"}");
  json::Value extra = r.toJSON();
  extra.set("note", "ignored");
  EXPECT_EQ(FlowWorkEvidenceReference::fromJSON(extra), r);
  json::Value badField = r.toJSON();
  badField.set("field", "title");
  EXPECT_THROW(FlowWorkEvidenceReference::fromJSON(badField), DecodingError);
  std::unordered_set<FlowWorkEvidenceReference> set{r, r};
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(isValidUTF8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(isValidUTF8("\xC0\xAF"));      // overlong
}

}  // namespace
}  // namespace tavrel::store
