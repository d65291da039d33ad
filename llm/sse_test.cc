#include "llm/sse.h"

#include <gtest/gtest.h>

#include "llm/llm_errors.h"

namespace tavrel::llm {
namespace {

// Reads `body` split into pieces of `piece` bytes and gives every event.
std::vector<SSEEvent> read(std::string_view body, size_t piece = 1 << 20) {
  SSEReader reader;
  std::vector<SSEEvent> events;
  auto take = [&](const SSEEvent& e) { events.push_back(e); };
  for (size_t i = 0; i < body.size(); i += piece) reader.feed(body.substr(i, piece), take);
  reader.finish(take);
  return events;
}

SSEEvent named(const char* name, const char* data) { return SSEEvent{std::string(name), data}; }
SSEEvent unnamed(const char* data) { return SSEEvent{std::nullopt, data}; }

TEST(SSE, LineGrammar) {
  struct Case {
    const char* body;
    std::vector<SSEEvent> events;
  };
  const Case cases[] = {
      {"event: text_delta\ndata: {\"text\":\"Hi\"}\n\n",
       {named("text_delta", "{\"text\":\"Hi\"}")}},
      {"data: a\ndata: b\n\n", {unnamed("a\nb")}},
      // One space after the colon is dropped, no more.
      {"data:x\n\ndata: x\n\ndata:  x\n\n", {unnamed("x"), unnamed("x"), unnamed(" x")}},
      // CR LF endings; a line of a lone CR is a blank line.
      {"data: a\r\n\r\ndata: b\n\r\n", {unnamed("a"), unnamed("b")}},
      // Comments neither produce nor complete an event.
      {": hello\ndata: a\n: more\ndata: b\n\n", {unnamed("a\nb")}},
      // id, retry, unknown fields and a field name without a colon are ignored.
      {"id: 7\nretry: 10\nfoo: bar\ndata\ndata: a\n\n", {unnamed("a")}},
      // An event without data is dropped, and its name does not carry over.
      {"event: progress\n\ndata: a\n\n", {unnamed("a")}},
      // A later event line replaces the name; an empty name is a name.
      {"event: a\nevent: b\ndata: x\n\nevent:\ndata: y\n\n", {named("b", "x"), named("", "y")}},
      // [DONE] ends the stream; near misses are ordinary events.
      {"data: [DONE]\n\ndata: after\n\n", {}},
      {"data:  [DONE]\n\ndata: [DONE]\ndata: x\n\n", {unnamed(" [DONE]"), unnamed("[DONE]\nx")}},
      // The last line without a line feed and pending data are delivered at the end.
      {"data: a\n\ndata: tail", {unnamed("a"), unnamed("tail")}},
      {"event: e\ndata: pending\n", {named("e", "pending")}},
      // Two carriage returns: the reader drops one, the parser the other.
      {"data: a\r\r\n\n", {unnamed("a")}},
      // A lone carriage return does not end a line.
      {"data: a\rdata: b\n\n", {unnamed("a\rdata: b")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.body), c.events) << c.body;
    EXPECT_EQ(read(c.body, 1), c.events) << "byte by byte: " << c.body;
    EXPECT_EQ(read(c.body, 3), c.events) << "3 bytes at a time: " << c.body;
  }
}

TEST(SSE, IllFormedUTF8IsReplaced) {
  EXPECT_EQ(read("data: a\xff"
                 "b\xe2\x82\n\n"),
            (std::vector<SSEEvent>{unnamed("a\uFFFDb\uFFFD")}));
  EXPECT_EQ(read("data: \xe2\x82\xac\n\n", 1), (std::vector<SSEEvent>{unnamed("\u20AC")}));
}

TEST(SSE, ALineLongerThanTheLimitFails) {
  SSEReader reader;
  auto ignore = [](const SSEEvent&) {};
  std::string piece(1 << 20, 'x');
  reader.feed("data: ", ignore);
  for (int i = 0; i < 15; ++i) reader.feed(piece, ignore);
  try {
    reader.feed(piece, ignore);
    FAIL() << "a 16 MiB line was buffered";
  } catch (const LLMError& e) {
    EXPECT_EQ(e.description(), "badResponse(stream line longer than 16 MiB)");
  }
  // A line just under the limit, in one piece, is read.
  SSEReader whole;
  std::vector<SSEEvent> events;
  std::string body = "data: " + std::string(SSEReader::maxLineBytes - 6, 'y') + "\n\n";
  whole.feed(body, [&](const SSEEvent& e) { events.push_back(e); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data.size(), SSEReader::maxLineBytes - 6);
}

}  // namespace
}  // namespace tavrel::llm
