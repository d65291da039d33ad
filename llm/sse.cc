#include "llm/sse.h"

#include <cstring>

#include "llm/generation.h"
#include "llm/text_support.h"

namespace tavrel::llm {

// ---- Line grammar ---------------------------------------------------------------------------

std::optional<SSEEvent> SSEParser::consume(std::string_view line) {
  if (finished_) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return dispatch();
  if (line.front() == ':') return std::nullopt;  // a comment
  size_t colon = line.find(':');
  // A field name without a colon is not a field with an empty value: ignored.
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view field = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    event_ = std::string(value);
  } else if (field == "data") {
    data_.emplace_back(value);
  }
  // Every other field, "id" and "retry" included, is ignored: no last-event id and no
  // reconnection time are kept.
  return std::nullopt;
}

std::optional<SSEEvent> SSEParser::dispatch() {
  if (data_.empty()) {
    event_.reset();
    return std::nullopt;
  }
  SSEEvent out;
  if (data_.size() == 1) {
    out.data = std::move(data_.front());
  } else {
    size_t size = data_.size() - 1;
    for (const auto& d : data_) size += d.size();
    out.data.reserve(size);
    for (size_t i = 0; i < data_.size(); ++i) {
      if (i > 0) out.data += '\n';
      out.data += data_[i];
    }
  }
  data_.clear();
  if (out.data == "[DONE]") {
    finished_ = true;
    event_.reset();
    return std::nullopt;
  }
  out.event = std::move(event_);
  event_.reset();
  return out;
}

// ---- Reading bytes --------------------------------------------------------------------------

void SSEReader::line(std::string_view bytes, const EventHandler& onEvent) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  std::optional<SSEEvent> event;
  if (text::isValidUTF8(bytes)) {
    event = parser_.consume(bytes);
  } else {
    decoded_ = text::decodeUTF8Lossy(bytes);
    event = parser_.consume(decoded_);
  }
  if (event) onEvent(std::move(*event));
}

void SSEReader::feed(std::string_view bytes, const EventHandler& onEvent) {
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
      line(bytes.substr(0, end), onEvent);
    } else {
      buffer_.append(bytes.data(), end);
      line(buffer_, onEvent);
      buffer_.clear();  // keeps the capacity
    }
    bytes.remove_prefix(end + 1);
  }
}

void SSEReader::finish(const EventHandler& onEvent) {
  if (!buffer_.empty()) {
    line(buffer_, onEvent);
    buffer_.clear();
  }
  if (auto event = parser_.dispatch()) onEvent(std::move(*event));
}

}  // namespace tavrel::llm
