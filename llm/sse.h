// Server-sent events as the gateway's streamed answers use them.
//
// The body of a stream is lines ended by a line feed. `SSEReader` cuts the bytes into lines
// (one carriage return before the line feed is dropped; a lone carriage return does not end
// a line), decodes each as UTF-8 with ill-formed sequences replaced by U+FFFD, and hands it
// to `SSEParser`, which reads this grammar:
//
//   event: <name>     the pending event's name (a later "event" line replaces it)
//   data: <text>      one more data line (one leading space after the colon dropped)
//   : anything        a comment, ignored
//   <blank line>      completes the pending event: its data lines joined with "\n"
//
// Any other field ("id", "retry", ...) and a line without a colon are ignored. An event
// without data lines is dropped. The data "[DONE]" ends the stream: no event for it, and
// every later line is ignored. At the end of the body a last line without a line feed is
// still read, and pending data lines are delivered as a final event.
//
// A line may be at most `SSEReader::maxLineBytes` long; a longer one fails the stream with
// `LLMError::badResponse(SSEReader::lineTooLong)` instead of buffering without bound.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::llm {

struct SSEEvent {
  std::optional<std::string> event;  // the name; none when the event had no "event" line
  std::string data;                  // the data lines joined with "\n"

  friend bool operator==(const SSEEvent&, const SSEEvent&) = default;
};

class SSEParser {
 public:
  // Reads one line (without its line feed); true when the line completes an event, which
  // `event()` then holds until the next call. The event is built in place and its buffers
  // are reused by the next one, so reading allocates little per event.
  bool read(std::string_view line);
  // Completes the pending event (used at the end of the body); true when there was one.
  bool complete();
  const SSEEvent& event() const { return event_; }
  // Whether "[DONE]" was seen.
  bool finished() const { return finished_; }

  // The same as values: the event a line completes, or none.
  std::optional<SSEEvent> consume(std::string_view line);
  std::optional<SSEEvent> dispatch();

 private:
  // Clears the completed event before the first line of the next one.
  void startNext();

  // The pending event is built in `event_`; once completed it stays there, untouched, until
  // the next call (`completed_`), which starts the next event over it.
  SSEEvent event_;
  bool completed_ = false;
  bool hasData_ = false;
  bool finished_ = false;
};

class SSEReader {
 public:
  static constexpr size_t maxLineBytes = size_t{16} << 20;
  static constexpr std::string_view lineTooLong = "stream line longer than 16 MiB";

  // Receives each event; the reference is valid during the call only.
  using EventHandler = std::function<void(const SSEEvent&)>;

  // Reads the next piece of the body; calls `onEvent` for each event it completes. Throws
  // `LLMError::badResponse(lineTooLong)` when a line passes the limit.
  void feed(std::string_view bytes, const EventHandler& onEvent);
  // The body has ended: reads a last unterminated line and delivers the pending event.
  void finish(const EventHandler& onEvent);

 private:
  // `valid`: the bytes are known to be well-formed UTF-8.
  void line(std::string_view bytes, bool valid, const EventHandler& onEvent);

  std::string buffer_;   // the unfinished line; keeps its capacity between lines
  std::string decoded_;  // a line with ill-formed UTF-8, repaired
  SSEParser parser_;
};

}  // namespace tavrel::llm
