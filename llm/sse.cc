#include "llm/sse.h"

#include <cstring>

#include "llm/llm_errors.h"
#include "platform/text.h"

namespace tavrel::llm {

// ---- Line grammar ---------------------------------------------------------------------------

void SSEParser::startNext() {
  completed_ = false;
  event_.event.reset();
  event_.data.clear();  // keeps the capacity
}

bool SSEParser::read(std::string_view line) {
  if (finished_) return false;
  if (completed_) startNext();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return complete();
  if (line.front() == ':') return false;  // a comment
  // The two fields that matter are recognised directly; other lines look for the colon.
  size_t colon;
  if (line.starts_with("data:")) {
    colon = 4;
  } else if (line.starts_with("event:")) {
    colon = 5;
  } else {
    colon = line.find(':');
    // A field name without a colon is not a field with an empty value: ignored.
    if (colon == std::string_view::npos) return false;
  }
  std::string_view field = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    event_.event.emplace(value);
  } else if (field == "data") {
    if (hasData_) event_.data += '\n';
    event_.data.append(value);
    hasData_ = true;
  }
  // Every other field, "id" and "retry" included, is ignored: no last-event id and no
  // reconnection time are kept.
  return false;
}

bool SSEParser::complete() {
  if (completed_) startNext();
  bool hadData = hasData_;
  hasData_ = false;
  if (!hadData || event_.data == "[DONE]") {
    // An event without data is dropped; "[DONE]" ends the stream.
    if (hadData) finished_ = true;
    event_.event.reset();
    event_.data.clear();
    return false;
  }
  completed_ = true;
  return true;
}

std::optional<SSEEvent> SSEParser::consume(std::string_view line) {
  if (!read(line)) return std::nullopt;
  return event_;
}

std::optional<SSEEvent> SSEParser::dispatch() {
  if (!complete()) return std::nullopt;
  return event_;
}

// ---- Reading bytes --------------------------------------------------------------------------

void SSEReader::line(std::string_view bytes, bool valid, const EventHandler& onEvent) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  bool completed;
  if (valid || platform::isWellFormedUTF8(bytes)) {
    completed = parser_.read(bytes);
  } else {
    decoded_ = platform::replacingIllFormedUTF8(bytes);
    completed = parser_.read(decoded_);
  }
  if (completed) onEvent(parser_.event());
}

void SSEReader::feed(std::string_view bytes, const EventHandler& onEvent) {
  // A line between two line feeds of a well-formed piece is well-formed itself (a line feed
  // never occurs inside a multi-byte sequence), so one check of the piece spares a check
  // per line. A line that continues an earlier piece is checked on its own.
  bool pieceValid = platform::isWellFormedUTF8(bytes);
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (!found) {
      if (buffer_.size() + bytes.size() > maxLineBytes)
        throw LLMError::badResponse(std::string(lineTooLong));
      buffer_.append(bytes);
      return;
    }
    size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    if (buffer_.size() + end > maxLineBytes) throw LLMError::badResponse(std::string(lineTooLong));
    if (buffer_.empty()) {
      // The whole line is in this piece: read it in place.
      line(bytes.substr(0, end), pieceValid, onEvent);
    } else {
      buffer_.append(bytes.data(), end);
      line(buffer_, false, onEvent);
      buffer_.clear();  // keeps the capacity
    }
    bytes.remove_prefix(end + 1);
  }
}

void SSEReader::finish(const EventHandler& onEvent) {
  if (!buffer_.empty()) {
    line(buffer_, false, onEvent);
    buffer_.clear();
  }
  if (parser_.complete()) onEvent(parser_.event());
}

}  // namespace tavrel::llm
