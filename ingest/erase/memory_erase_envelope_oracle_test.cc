// The canonical encoding of memory erase envelopes against CPython: documents written by
// json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False) decode as canonical,
// encode back to the same bytes, and hash to hashlib's SHA-256
// (tests/fixtures/ingest/python-erase-envelopes.golden,
// scripts/refresh-python-oracle-erase-envelopes).
#include <gtest/gtest.h>

#include <fstream>

#include "engine-core/digest.h"
#include "ingest/erase/erase_test_support.h"
#include "ingest/erase/memory_erase_envelope.h"
#include "tests/test_paths.h"

namespace tavrel::ingest {
namespace {

std::vector<uint8_t> envelopeBytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(MemoryEraseEnvelopeOracleTest, CanonicalBytesAndDigestsMatchCPython) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) +
                   "/tests/fixtures/ingest/python-erase-envelopes.golden");
  int lines = 0;
  int pending = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::string doc = line.substr(0, tab);
    MemoryEraseEnvelope e = MemoryEraseEncoding::decode(envelopeBytes(doc));
    pending += e.pending() != nullptr;
    EXPECT_EQ(MemoryEraseEncoding::encode(e, MemoryEraseEncoding::envelopeLimit),
              envelopeBytes(doc));
    EXPECT_EQ(engine::Hashlib::sha256Hex(doc), line.substr(tab + 1));
    // One added space, a lower-case identifier, or a second state key is not canonical.
    std::string spaced = doc;
    spaced.insert(doc.find(':') + 1, " ");
    std::string lower = doc;
    size_t id = lower.find("\"operationID\":\"") + 15;
    for (size_t i = id; i < id + 36; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
    std::string twoStates = doc;
    twoStates.insert(doc.find("\"state\":{") + 9,
                     e.pending() ? "\"completed\":{\"_0\":{}}," : "\"a\":{},");
    for (const std::string& bad : {spaced, lower, twoStates}) {
      EXPECT_EQ(
          testing::eraseErrorOf([&] { MemoryEraseEncoding::decode(envelopeBytes(bad)); }).kind(),
          RunEraseError::Kind::invalidPlan)
          << bad;
    }
  }
  EXPECT_EQ(lines, 24);
  EXPECT_GT(pending, 0);
}

}  // namespace
}  // namespace tavrel::ingest
