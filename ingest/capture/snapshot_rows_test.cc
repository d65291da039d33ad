#include "ingest/capture/snapshot_rows.h"

#include <gtest/gtest.h>

#include "engine-store/meta_keys.h"
#include "ingest/capture/capture_test_support.h"
#include "ingest/capture/probe_input.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::MaskedText;
using engine::PyJSON;
using engine::StoreValue;
using testing::CaptureFixture;
using testing::writeFile;

TEST(SnapshotRowsTest, ProbeConversions) {
  auto j = [](const char* text) { return PyJSON::parse(text); };
  EXPECT_EQ(ProbeInput::bind(j("true")), StoreValue(int64_t{1}));
  EXPECT_EQ(ProbeInput::bind(std::nullopt), StoreValue());
  EXPECT_EQ(ProbeInput::str(nullptr).string(), "None");
  PyJSON f = j("false"), i = j("3"), d = j("2.5"), big = j("1e16");
  EXPECT_EQ(ProbeInput::str(&f).string(), "False");
  EXPECT_EQ(ProbeInput::str(&i).string(), "3");
  EXPECT_EQ(ProbeInput::str(&d).string(), "2.5");
  EXPECT_EQ(ProbeInput::str(&big).string(), "1e+16");
  PyJSON live = j("\"live\""), t = j("true"), list = j(R"(["b", "live", "a", "b"])");
  EXPECT_EQ(ProbeInput::flags(&live), StoreValue(MaskedText("alert")));
  EXPECT_EQ(ProbeInput::flags(&list), StoreValue(MaskedText("a,alert,b")));
  EXPECT_THROW(ProbeInput::flags(&t), IngestError);
  EXPECT_EQ(ProbeInput::textOf(*j(R"({"title": "", "description": 42})").objectValue()),
            StoreValue(MaskedText("42")));
  EXPECT_EQ(ProbeInput::textOf(*j(R"({"value": false})").objectValue()), StoreValue());
  EXPECT_EQ(ProbeInput::textOf(
                *PyJSON::parse("{\"title\": \"" + std::string(400, 'x') + "\"}").objectValue()),
            StoreValue(MaskedText::alreadyMasked(std::string(300, 'x'))));
  PyJSON notDict = j("[1]");
  try {
    ProbeInput::dict(&notDict, "focus");
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.text(), "focus is not a dict");
  }
}

TEST(SnapshotRowsTest, BlockRowsAndSizes) {
  engine::StoreRawBlock block = RawImport::normalizedBlock(
      PyJSON::parse(R"({"block_id": "abc", "kind": "k", "text": "h\u00e9llo", "label": null})"),
      "r1/blocks.jsonl", 4);
  EXPECT_EQ(RawImport::blockBytes(block), 3 + 1 + 6 + 8);
  EXPECT_EQ(RawImport::normalizedBlock(PyJSON::parse(R"({"block_id": null})"), "r", 1).blockID,
            StoreValue());
  try {
    RawImport::normalizedBlock(PyJSON::parse("{}"), "r1/blocks.jsonl", 4);
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.text(), "r1/blocks.jsonl:4: no block_id");
  }
}

TEST(SnapshotRowsTest, BackfillFillsOnlyEmptyOlderRowsOnce) {
  CaptureFixture f;
  auto backfill = [&](const std::string& root) {
    return f.store->write(
        [&](const engine::EngineWriter& w) { return RawImport::backfillV2(w, *f.importer, root); });
  };
  EXPECT_EQ(backfill(f.dir / "missing"), std::nullopt);
  EXPECT_EQ(backfill(f.runs), 0);

  std::string folder = f.run("r1");
  writeFile(folder + "/capture.jsonl", R"({"ev": "start", "t": 1, "url_key": "on"})"
                                       "\n");
  writeFile(folder + "/snapshots.jsonl",
            R"({"id": "s1", "window": {"url_key": "k.com/a", "sub_key": "x"}})"
            "\n"
            "  \n"
            R"({"id": "s2", "excluded": 1, "exclusion": "private"})"
            "\n"
            R"({"end": "s1"})"
            "\n");
  IngestStats stats;
  f.importOnce(folder, stats);
  f.store->write([](const engine::EngineWriter& w) {
    w.updateRaw(
        [](const engine::StoreIdentifier& s) {
          return engine::StoreSQL("UPDATE ") + s +
                 ".snapshots SET url_key=NULL, sub_key=NULL, excluded=NULL";
        },
        {});
  });
  EXPECT_EQ(backfill(f.runs), 2);
  EXPECT_EQ(backfill(f.runs), 0);  // already filled in
  std::string dump = f.dump();
  EXPECT_NE(dump.find("url_key='k.com/a' sub_key='x' sub_from=NULL excluded=NULL"),
            std::string::npos);
  EXPECT_NE(dump.find("url_key=NULL sub_key=NULL sub_from=NULL excluded='private'"),
            std::string::npos);
  f.store->write([](const engine::EngineWriter& w) {
    w.metaSet(engine::MetaKey::v2Backfill(), engine::MetaValue(MaskedText("1")));
  });
  EXPECT_EQ(backfill(f.runs), std::nullopt);
}

}  // namespace
}  // namespace tavrel::ingest
