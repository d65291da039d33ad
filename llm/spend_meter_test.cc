#include "llm/spend_meter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace tavrel::llm {
namespace {

using Entry = SpendMeter::Entry;

constexpr double kMarch10SpendMeter = 1773100800;  // 2026-03-10T00:00:00Z
constexpr double kMarch31Late = 1775001540;        // 2026-03-31T23:59:00Z
constexpr double kApril1 = 1775001600;             // 2026-04-01T00:00:00Z
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

const ModelRef kModel{ProviderID::gateway, "claude-haiku-5-5"};
const ModelRef kOther{ProviderID::gateway, "gpt-5.5"};

TEST(SpendMeter, MonthKeysAreUTC) {
  EXPECT_EQ(SpendMeter::monthKey(kMarch10SpendMeter), "2026-3");
  EXPECT_EQ(SpendMeter::monthKey(kMarch31Late), "2026-3");  // already April east of UTC
  EXPECT_EQ(SpendMeter::monthKey(kApril1), "2026-4");
  EXPECT_EQ(SpendMeter::monthKey(kApril1 - 0.5), "2026-3");
  EXPECT_EQ(SpendMeter::monthKey(1796083200), "2026-12");  // 2026-12-01
  EXPECT_EQ(SpendMeter::monthKey(0), "1970-1");
  EXPECT_EQ(SpendMeter::monthKey(-1), "1969-12");
}

TEST(SpendMeter, Entries) {
  // Building clamps; a cached count beyond the input becomes 0.
  EXPECT_EQ(Entry(-5, -1, -2, -3), Entry(0, 0, 0, 0));
  EXPECT_EQ(Entry(1, 100, 5, 150).cachedInputTokens, 0);
  EXPECT_EQ(Entry(1, 100, 5, 100).cachedInputTokens, 100);
  // A reported cached count beyond the input is one the usage cannot be right about: it
  // adds nothing.
  Entry e;
  e.record(Usage(100, 10, 150));
  EXPECT_EQ(e, Entry(1, 100, 10, 0));
  e.record(Usage(0, 0, 0));
  e.record(std::nullopt);
  EXPECT_EQ(e, Entry(3, 100, 10, 0));
  // Adding to an entry read as it stood lowers the cached count to the input count.
  Entry raw;
  raw.inputTokens = 10;
  raw.cachedInputTokens = 50;
  raw.record(Usage(5, 0, 5));
  EXPECT_EQ(raw, Entry(1, 15, 0, 15));
  e = Entry(2, 100, 10, 100);
  e.record(Usage(-1, -1, -1));  // counts a reported usage cannot be right about add nothing
  EXPECT_EQ(e, Entry(3, 100, 10, 100));
  // Saturation instead of wrapping.
  Entry big(kMax, kMax - 1, kMax, 0);
  big.record(Usage(5, 5));
  EXPECT_EQ(big, Entry(kMax, kMax, kMax, 0));
  EXPECT_EQ(big.totalTokens(), kMax);
  // JSON.
  Entry j(3, 40, 5, 10);
  EXPECT_EQ(j.toJSON().data(),
            R"({"cachedInputTokens":10,"calls":3,"inputTokens":40,"outputTokens":5})");
  EXPECT_EQ(Entry::fromJSON(j.toJSON()), j);
  EXPECT_EQ(
      Entry::fromJSON(*JSONValue::parse(
                          R"({"calls":-5,"inputTokens":1,"outputTokens":1,"cachedInputTokens":9})"))
          .calls,
      -5);  // read as it stands
  EXPECT_THROW(Entry::fromJSON(*JSONValue::parse(R"({"calls":1})")), DecodingError);
  EXPECT_THROW(Entry::fromJSON(*JSONValue::parse(
                   R"({"calls":"1","inputTokens":1,"outputTokens":1,"cachedInputTokens":0})")),
               DecodingError);
}

TEST(SpendMeter, Caps) {
  SpendCaps caps;
  caps.monthlyTokens[ProviderID::openAI] = 500;
  caps.monthlyTokens[ProviderID::gemini] = 0;
  caps.monthlyTokens[ProviderID::anthropic] = -1;
  SpendMeter meter(caps, kMarch10SpendMeter);
  EXPECT_EQ(meter.cap(ProviderID::gateway), 20'000'000);
  EXPECT_EQ(meter.cap(ProviderID::openAI), 500);
  EXPECT_EQ(meter.cap(ProviderID::gemini), std::nullopt);
  EXPECT_EQ(meter.cap(ProviderID::anthropic), std::nullopt);

  // The default cap: 19,999,999 is under it, 20,000,000 reaches it.
  meter.record(Usage(19'999'000, 999), kModel, kMarch10SpendMeter);
  EXPECT_FALSE(meter.isCapped(ProviderID::gateway, kMarch10SpendMeter));
  meter.record(Usage(0, 1), kOther, kMarch10SpendMeter);
  EXPECT_TRUE(meter.isCapped(ProviderID::gateway, kMarch10SpendMeter));

  // A configured cap counts input plus output.
  ModelRef o{ProviderID::openAI, "o"};
  meter.record(Usage(300, 199), o, kMarch10SpendMeter);
  EXPECT_FALSE(meter.isCapped(ProviderID::openAI, kMarch10SpendMeter));
  meter.record(Usage(0, 1), o, kMarch10SpendMeter);
  EXPECT_TRUE(meter.isCapped(ProviderID::openAI, kMarch10SpendMeter));

  // 0 and negative caps: never capped.
  meter.seed({{ProviderID::gemini, Entry(1, kMax, kMax, 0)}}, kMarch10SpendMeter);
  EXPECT_FALSE(meter.isCapped(ProviderID::gemini, kMarch10SpendMeter));
  EXPECT_FALSE(meter.isCapped(ProviderID::anthropic, kMarch10SpendMeter));
}

TEST(SpendMeter, CountsPerModelAndPerProvider) {
  SpendMeter meter(SpendCaps{}, kMarch10SpendMeter);
  meter.record(Usage(1000, 200, 50), kModel, kMarch10SpendMeter);
  meter.record(std::nullopt, kModel, kMarch10SpendMeter);
  meter.record(Usage(10, 1), kOther, kMarch10SpendMeter);
  EXPECT_EQ(meter.entry(kModel), Entry(2, 1000, 200, 50));
  EXPECT_EQ(meter.entry(ProviderID::gateway), Entry(3, 1010, 201, 50));
  EXPECT_EQ(meter.entry(ProviderID::openAI), Entry());
  EXPECT_EQ(meter.entry(ModelRef{ProviderID::openAI, "x"}), Entry());
  EXPECT_EQ(meter.snapshot().size(), 2u);
  // Seeding replaces the month's entries of the providers it names, clamped.
  meter.seed({{ProviderID::openAI, Entry{}}, {ProviderID::gateway, Entry{}}}, kMarch10SpendMeter);
  std::map<ProviderID, Entry> seeded;
  seeded[ProviderID::gateway] = Entry(7, 70, 7, 0);
  Entry odd;
  odd.calls = -5;
  odd.inputTokens = 10;
  odd.cachedInputTokens = 11;
  seeded[ProviderID::openAI] = odd;
  meter.seed(seeded, kMarch10SpendMeter);
  EXPECT_EQ(meter.entry(ProviderID::gateway), Entry(7, 70, 7, 0));
  EXPECT_EQ(meter.entry(ProviderID::openAI), Entry(0, 10, 0, 0));
  EXPECT_EQ(meter.entry(kModel), Entry(2, 1000, 200, 50));  // per model untouched
}

TEST(SpendMeter, MonthRollOverMovesOnlyForward) {
  SpendMeter meter(SpendCaps{}, kMarch10SpendMeter);
  meter.record(Usage(100, 10), kModel, kMarch10SpendMeter);
  EXPECT_EQ(meter.month(), "2026-3");

  // The first record of April empties the provider totals before counting; the per-model
  // counts keep March.
  meter.record(Usage(5, 1), kModel, kApril1);
  EXPECT_EQ(meter.month(), "2026-4");
  EXPECT_EQ(meter.entry(ProviderID::gateway), Entry(1, 5, 1, 0));
  EXPECT_EQ(meter.snapshot().at(kModel), Entry(2, 105, 11, 0));

  // A call that took its instant in March but is recorded after April began: it counts
  // for the model and for April's totals, and April stays (its counts are not wiped).
  meter.record(Usage(7, 0), kModel, kMarch31Late);
  EXPECT_EQ(meter.month(), "2026-4");
  EXPECT_EQ(meter.entry(ProviderID::gateway), Entry(2, 12, 1, 0));
  EXPECT_EQ(meter.entry(kModel), Entry(3, 112, 11, 0));
  EXPECT_FALSE(meter.isCapped(ProviderID::gateway, kMarch31Late));
  EXPECT_EQ(meter.providerTotals(kMarch10SpendMeter).at(ProviderID::gateway), Entry(2, 12, 1, 0));
  EXPECT_EQ(meter.month(), "2026-4");

  // A cap reached in April stays reached when an earlier instant asks.
  SpendCaps caps;
  caps.monthlyTokens[ProviderID::gateway] = 10;
  SpendMeter capped(caps, kMarch10SpendMeter);
  capped.record(Usage(10, 0), kModel, kApril1);
  EXPECT_TRUE(capped.isCapped(ProviderID::gateway, kMarch31Late));
  EXPECT_TRUE(capped.isCapped(ProviderID::gateway, kApril1));
  // providerTotals rolls forward too.
  EXPECT_TRUE(capped.providerTotals(kApril1 + 31 * 86400.0).empty());
  EXPECT_FALSE(capped.isCapped(ProviderID::gateway, kApril1 + 31 * 86400.0));
}

TEST(SpendMeter, ConcurrentRecordsAllCount) {
  SpendMeter meter(SpendCaps{}, kMarch10SpendMeter);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        meter.record(Usage(2, 1), kModel, kMarch10SpendMeter);
        meter.isCapped(ProviderID::gateway, kMarch10SpendMeter);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(meter.entry(ProviderID::gateway), Entry(8000, 16000, 8000, 0));
}

}  // namespace
}  // namespace tavrel::llm
