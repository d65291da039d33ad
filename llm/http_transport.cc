#include "llm/http_transport.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "llm/gesture_timing.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace tavrel::llm {

// ---- Headers --------------------------------------------------------------------------------

bool headerNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void HTTPHeaders::set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return headerNameEquals(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::string(name), std::string(value));
    return;
  }
  first->second = std::string(value);
  // Later fields of the same name go: the request carries the one value set.
  fields_.erase(std::remove_if(std::next(first), fields_.end(),
                               [&](const Field& f) { return headerNameEquals(f.first, name); }),
                fields_.end());
}

void HTTPHeaders::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void HTTPHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return headerNameEquals(f.first, name); });
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
  for (const auto& f : fields_)
    if (headerNameEquals(f.first, name)) return f.second;
  return std::nullopt;
}

const platform::Logger& Log::llm() {
  static const platform::Logger log("llm");
  return log;
}

// ---- Transport ------------------------------------------------------------------------------

// Invalidates the session when the last transport that owns it goes away.
struct HTTPTransport::SessionLifetime {
  explicit SessionLifetime(std::shared_ptr<HTTPSession> s) : session(std::move(s)) {}
  ~SessionLifetime() { session->invalidateAndCancel(); }
  std::shared_ptr<HTTPSession> session;
};

HTTPTransport::HTTPTransport(std::shared_ptr<HTTPSession> session, bool ownsSession)
    : session_(std::move(session)) {
  if (ownsSession) lifetime_ = std::make_shared<SessionLifetime>(session_);
}

namespace {

std::string_view methodForLog(const HTTPRequest& request) {
  return request.method.empty() ? std::string_view("?") : std::string_view(request.method);
}

}  // namespace

HTTPTransport::RawReply HTTPTransport::sendRaw(const HTTPRequest& request, std::string_view model,
                                               std::stop_token stop) const {
  uint64_t start = monotonicNanos();
  std::pair<std::string, HTTPResponse> reply;
  try {
    reply = session_->data(request, stop);
  } catch (const std::exception& e) {
    throw mapTransportError(e);
  }
  const platform::Logger& log = Log::llm();
  if (log.enabled(platform::LogLevel::debug)) {
    uint64_t ms = (monotonicNanos() - start) / 1'000'000;
    log.debug("http " + std::string(methodForLog(request)) +
              " status=" + std::to_string(reply.second.status) + " model=" + std::string(model) +
              " bytes=" + std::to_string(reply.first.size()) + " ms=" + std::to_string(ms));
  }
  return RawReply{std::move(reply.first), std::move(reply.second)};
}

void HTTPTransport::sseEvents(const HTTPRequest& request, std::string_view model,
                              const ResponseHandler& onResponse, const StatusError& statusError,
                              const EventHandler& onEvent, std::stop_token stop) const {
  bool refused = false;
  std::string errorBody;
  SSEReader reader;
  auto onHead = [&](const HTTPResponse& response) {
    const platform::Logger& log = Log::llm();
    if (log.enabled(platform::LogLevel::debug))
      log.debug("sse status=" + std::to_string(response.status) + " model=" + std::string(model));
    if (onResponse) onResponse(response);
    refused = response.status < 200 || response.status > 299;
  };
  auto onBytes = [&](std::string_view bytes) {
    if (refused) {
      // Only the start of a refusal's body matters to its error; the rest is not read.
      size_t room = maxErrorBodyBytes - errorBody.size();
      errorBody.append(bytes.substr(0, room));
      return errorBody.size() < maxErrorBodyBytes;
    }
    reader.feed(bytes, onEvent);
    return true;
  };
  HTTPResponse head;
  try {
    head = session_->bytes(request, onHead, onBytes, stop);
  } catch (const URLError& e) {
    throw mapTransportError(e);
  }
  if (refused) throw statusError(head, errorBody);
  reader.finish(onEvent);
}

std::optional<double> HTTPTransport::retryAfter(const HTTPResponse& response) {
  std::optional<std::string> header = response.value("Retry-After");
  if (!header) return std::nullopt;
  // A decimal number as a whole: an optional sign, then digits with an optional fraction and
  // exponent. Hexadecimal forms and spelled-out infinity or NaN do not count.
  std::string trimmed = platform::trimmed(*header, platform::TrimSet::whitespaces);
  std::string_view rest = trimmed;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (!rest.empty() && ((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) {
    double value = 0;
    auto r =
        std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == rest.data() + rest.size()) return negative ? -value : value;
  }
  // An HTTP date, read as received (untrimmed) in the POSIX English locale at GMT.
  std::optional<double> date =
      platform::parseTimeText(*header, "EEE, dd MMM yyyy HH:mm:ss zzz", "GMT");
  if (!date) return std::nullopt;
  double seconds = *date / 1000.0 - platform::wallClock().now();
  return seconds > 0 ? seconds : 0.0;
}

namespace {

std::string demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

LLMError HTTPTransport::mapTransportError(const std::exception& error) {
  if (auto* e = dynamic_cast<const LLMError*>(&error)) return *e;
  if (dynamic_cast<const Cancelled*>(&error)) return LLMError::cancelled();
  if (auto* e = dynamic_cast<const URLError*>(&error)) {
    if (e->code() == URLError::cancelled) return LLMError::cancelled();
    return LLMError::transport(std::to_string(e->code()));
  }
  if (auto* e = dynamic_cast<const Error*>(&error)) return LLMError::transport(e->typeName());
  return LLMError::transport(demangled(typeid(error)));
}

LLMError HTTPTransport::mapTransportError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return mapTransportError(e);
  } catch (...) {
    return LLMError::transport("unknown");
  }
}

}  // namespace tavrel::llm
