#include "flow/session/observations.h"

#include <gtest/gtest.h>

#include "flow/session/events.h"
#include "flow/session/titles.h"

namespace tavrel::flow {
namespace {

TEST(FlowSource, StoredFormsAndParsing) {
  EXPECT_EQ(FlowSource::detector("TurnEnding").stored(), "detector:TurnEnding");
  EXPECT_EQ(FlowSource::hook("Stop").stored(), "hook:Stop");
  for (const FlowSource& s :
       {FlowSource::detector("x"), FlowSource::hook("a:b"), FlowSource::task(), FlowSource::user(),
        FlowSource::clock(), FlowSource::detector("")}) {
    EXPECT_EQ(FlowSource::parse(s.stored()), s) << s.stored();
  }
  EXPECT_EQ(FlowSource::parse("detector:"), FlowSource::detector(""));
  EXPECT_EQ(FlowSource::parse("hook:a:b")->hookEvent(), "a:b");
  EXPECT_EQ(FlowSource::parse("clock"), FlowSource::clock());
  for (const char* bad : {"Task", "hook", "", "detector", " user", "clocks"}) {
    EXPECT_FALSE(FlowSource::parse(bad)) << bad;
  }
  EXPECT_EQ(FlowSource::detector("d").detectorName(), "d");
  EXPECT_FALSE(FlowSource::hook("d").detectorName());
  EXPECT_FALSE(FlowSource::task().hookEvent());
  EXPECT_TRUE(FlowSource::hook("x").isHook());
}

TEST(FlowObservation, ReadingTheNewValue) {
  FlowObservation focus = FlowObservation::focus(FlowFocus::front, 4, FlowSource::user(),
                                                 FlowChannel::user, std::nullopt, std::nullopt, 10);
  EXPECT_TRUE(focus.isReadable());
  EXPECT_EQ(focus.toFocus(), FlowFocus::front);
  EXPECT_FALSE(focus.toRun());
  focus.to = "Front";
  EXPECT_FALSE(focus.isReadable());
  EXPECT_FALSE(focus.toFocus());

  FlowObservation run = FlowObservation::run(FlowRun::finished, std::nullopt, "p",
                                             FlowSource::hook("Stop"), FlowChannel::hook, "k",
                                             std::nullopt, std::nullopt, 5, 2, true, std::nullopt);
  EXPECT_EQ(run.to, "finished");
  EXPECT_EQ(run.field, FlowField::run);
  EXPECT_TRUE(run.bumpsTurn);
  run.to = "turn_ended";  // a pending word on a run observation
  EXPECT_FALSE(run.isReadable());

  FlowObservation close =
      FlowObservation::lifetime(FlowLifetime::closed, 3, FlowCloseReason::userDropped,
                                FlowSource::user(), FlowChannel::user, 7);
  EXPECT_EQ(close.toLifetime(), FlowLifetime::closed);
  EXPECT_EQ(close.closeReason, FlowCloseReason::userDropped);
  close.to = "closed ";
  EXPECT_FALSE(close.isReadable());
}

// A stand-in for the terminal tail rules: digits are volatile.
std::string digitsFixed(std::string_view tail) {
  std::string out(tail);
  for (char& c : out) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return out;
}

LaneObservationInput input(std::string_view tail) {
  return LaneObservationInput("com.apple.Terminal", "Terminal", std::nullopt, std::nullopt,
                              std::nullopt, "/src", tail, std::nullopt, FlowChannel::frontmost, 100,
                              &digitsFixed);
}

TEST(LaneObservationInput, TrimmedTailKeepsTheNewestWholeCharacters) {
  const std::string exact(8192, 'x');
  EXPECT_EQ(LaneObservationInput::trimmedTail(exact), exact);
  const std::string over = "a" + exact;  // 8,193 bytes, a one-byte first character
  EXPECT_EQ(LaneObservationInput::trimmedTail(over), exact);
  const std::string emoji = "\U0001F600" + std::string(8189, 'y');  // 8,193 bytes
  const std::string trimmed = LaneObservationInput::trimmedTail(emoji);
  EXPECT_EQ(trimmed.size(), 8189u);
  EXPECT_EQ(trimmed, std::string(8189, 'y'));
  // A combining mark is never cut from its base.
  const std::string combined = "e\u0301" + std::string(8191, 'z');  // 8,194 bytes
  EXPECT_EQ(LaneObservationInput::trimmedTail(combined), std::string(8191, 'z'));
}

TEST(LaneObservationInput, HashesDescribeTheTrimmedTail) {
  LaneObservationInput a = input("esc to interrupt (12s)\n$ ");
  LaneObservationInput b = input("esc to interrupt (47s)\n$ ");
  EXPECT_EQ(a.tailHash(), b.tailHash());  // only a volatile part differs
  EXPECT_NE(a.rawHash(), b.rawHash());
  EXPECT_EQ(a.rawHash(), FlowHash::shortHash(a.tail()));
  LaneObservationInput big = input(std::string(9000, 'q'));
  EXPECT_EQ(big.tail().size(), 8192u);
  EXPECT_EQ(big.rawHash(), FlowHash::shortHash(std::string(8192, 'q')));
}

TEST(FlowEvent, PropertiesText) {
  FlowEvent e{FlowEventKind::driftChoice,
              7,
              {{"b", FlowEventValue::flag(true)},
               {"a", FlowEventValue::integer(-3)},
               {"c", FlowEventValue::label("say \"hi\"")}},
              1};
  EXPECT_EQ(e.propsJSON(), R"({"a":-3,"b":true,"c":"say \"hi\""})");
  EXPECT_EQ(FlowEvent{}.propsJSON(), "{}");
  EXPECT_EQ(FlowEvent::quoted("t\tl\nq\"b\\"), R"("t\tl\nq\"b\\")");
  EXPECT_EQ(FlowEvent::quoted("é 😀"), "\"é 😀\"");
  // Other control characters are escaped so the text reads back as JSON.
  EXPECT_EQ(FlowEvent::quoted(std::string("\r\x01\x1f", 3)), R"("\u000d\u0001\u001f")");
}

TEST(FlowEvent, PropertiesReadBack) {
  FlowEvent e{FlowEventKind::tipActed,
              std::nullopt,
              {{"choice", FlowEventValue::label(std::string("a\x02\tb\n", 5))},
               {"n", FlowEventValue::integer(9223372036854775807)},
               {"f", FlowEventValue::flag(false)}},
              2};
  EXPECT_EQ(FlowEvent::decodeProps(e.propsJSON()), e.props);
  EXPECT_EQ(FlowEvent::decodeProps(R"({"x":[1],"y":null,"z":2.9,"w":1e300})"),
            (FlowEventProps{{"z", FlowEventValue::integer(2)}}));
  EXPECT_TRUE(FlowEvent::decodeProps("[1]").empty());
  EXPECT_TRUE(FlowEvent::decodeProps("not json").empty());

  store::FlowEventRecord row{
      .sessionID = 1, .at = 5, .kind = "tip_acted", .laneID = 3, .propsJSON = R"({"k":"v"})"};
  EXPECT_EQ(FlowEvent::fromRecord(row),
            (FlowEvent{FlowEventKind::tipActed, 3, {{"k", FlowEventValue::label("v")}}, 5}));
  row.kind = "tip_shown_twice";
  EXPECT_FALSE(FlowEvent::fromRecord(row));
}

}  // namespace
}  // namespace tavrel::flow
