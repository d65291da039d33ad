#include "memory/work/said_cues.h"

#include <gtest/gtest.h>

namespace tavrel::memory::WorkSay {
namespace {

using CueVerb = WorkVerb;
using CuePhrases = std::vector<std::string>;

TEST(SaidCuesTest, FindsVerbDayAndPhrases) {
  struct Case {
    const char* text;
    std::optional<CueVerb> verb;
    std::optional<CueVerb> day;
    std::optional<int> minute;
    bool negated;
    CuePhrases phrases;
  };
  const Case cases[] = {
      {"завтра", CueVerb::tomorrow, {}, {}, false, {"завтра"}},
      {"не завтра", {}, {}, {}, true, {"завтра"}},
      {"перенеси на следующую неделю",
       CueVerb::nextWeek,
       {},
       {},
       false,
       {"перенеси", "на следующую неделю"}},
      {"перенеси", {}, {}, {}, false, {"перенеси"}},
      {"добавь купить хлеб на завтра",
       CueVerb::add,
       CueVerb::tomorrow,
       {},
       false,
       {"добавь", "на завтра"}},
      {"wrap up at 21:30", CueVerb::eveningAt, {}, 1290, false, {"wrap up"}},
      {"wrap up at 9pm", CueVerb::eveningAt, {}, 1260, false, {"wrap up"}},
      {"wrap up", CueVerb::checkOut, {}, {}, false, {"wrap up"}},
      {"no wrap up", CueVerb::eveningOff, {}, {}, true, {"wrap up"}},
      {"ok", CueVerb::yes, {}, {}, false, {"ok"}},
      {"ok add milk", CueVerb::add, {}, {}, false, {"add"}},
      {"plan", {}, {}, {}, false, {}},
      {"plan the day", CueVerb::planDay, {}, {}, false, {"plan", "day"}},
      {"отметь сделанным", CueVerb::done, {}, {}, false, {"сделанным", "отметь"}},
      {"done and drop the report", CueVerb::done, {}, {}, false, {"done"}},
      {"drop the report tomorrow", CueVerb::drop, {}, {}, false, {"drop", "tomorrow"}},
      {"это не задача", CueVerb::notATask, {}, {}, true, {"это не задача"}},
      {"отмени", CueVerb::undo, {}, {}, false, {"отмени"}},
      {"что на сегодня", CueVerb::showToday, {}, {}, false, {"что на сегодня"}},
      {"report first", CueVerb::first, {}, {}, false, {"first"}},
      {"закрой отчёт", CueVerb::done, {}, {}, false, {"закрой"}},
      {"mark the report", {}, {}, {}, false, {}},
  };
  for (const Case& c : cases) {
    Cues got = cues(normalized(c.text));
    EXPECT_EQ(got.verb, c.verb) << c.text;
    EXPECT_EQ(got.day, c.day) << c.text;
    EXPECT_EQ(got.minuteOfDay, c.minute) << c.text;
    EXPECT_EQ(got.negated, c.negated) << c.text;
    EXPECT_EQ(got.phrases, c.phrases) << c.text;
  }
}

TEST(SaidCuesTest, ReadsTimesOfDay) {
  struct Case {
    const char* text;
    std::optional<int> want;
  };
  const Case cases[] = {{"at 9:30", 570},
                        {"at 21.05", 1265},
                        {"at 24:00", std::nullopt},
                        {"7 am", 420},
                        {"7am", 420},
                        {"12am", 0},
                        {"12pm", 720},
                        {"7pm", 1140},
                        {"25:00", std::nullopt},
                        {"at 18", 1080},
                        {"at 18 ok", 1080},
                        {"18", std::nullopt},
                        {"nothing", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(minuteOfDay(c.text), c.want) << c.text;
}

TEST(SaidCuesTest, ClassifiesUtterances) {
  EXPECT_TRUE(isPastQuestion("what did i do yesterday"));
  EXPECT_TRUE(isPastQuestion("что я сделал"));
  EXPECT_FALSE(isPastQuestion("i did the report"));
  EXPECT_FALSE(isPastQuestion("что сегодня"));
  EXPECT_TRUE(isWeak("сегодня"));
  EXPECT_FALSE(isWeak("что сегодня?"));
  EXPECT_FALSE(isWeak("what tasks"));
  EXPECT_TRUE(isWeak("report done"));
  EXPECT_FALSE(isWeak("one two three four five six seven eight nine ten eleven twelve today"));
  EXPECT_FALSE(isWeak("hello there"));
  EXPECT_TRUE(startsWithListCue("add milk"));
  EXPECT_TRUE(startsWithListCue("add"));
  EXPECT_FALSE(startsWithListCue("address the issue"));
  EXPECT_TRUE(startsWithListCue("wrap-up"));
}

TEST(SaidCuesTest, DropsLeadingPolitenessAndLeadIns) {
  EXPECT_EQ(droppingPoliteness("hey please show today"), "show today");
  EXPECT_EQ(droppingPoliteness("Please show today"), "Please show today");
  EXPECT_EQ(droppingPoliteness("please, add milk!"), "add milk");
  EXPECT_EQ(droppingLeadIns("and then also add milk"), "add milk");
  EXPECT_EQ(droppingLeadIns("а ещё отчёт"), "отчёт");
  EXPECT_EQ(droppingLeadIns("android app"), "android app");
  EXPECT_EQ(droppingLeadIns("and"), "");
}

TEST(SaidCuesTest, FirstPhrases) {
  EXPECT_EQ(firstOf(Words::done(), "it is done, finished"), "done");
  EXPECT_EQ(firstAloneIn(Words::agreements(), "Да!"), "да");
  EXPECT_EQ(firstAloneIn(Words::agreements(), "да да"), std::nullopt);
  EXPECT_EQ(Words::stop().size(), 196u);
  EXPECT_EQ(Words::questionOpeners().size(), 36u);
  EXPECT_EQ(Words::listNouns().size(), 15u);
}

}  // namespace
}  // namespace tavrel::memory::WorkSay
