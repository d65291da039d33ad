#include "llm/llm_errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrel::llm {

// ---- LLMError -------------------------------------------------------------------------------

LLMError LLMError::rateLimited(std::optional<double> retryAfter) {
  LLMError e(Kind::rateLimited);
  e.retryAfter_ = retryAfter;
  return e;
}
LLMError LLMError::limitExceeded(std::string scope, int64_t remaining,
                                 std::optional<double> resetsAt) {
  LLMError e(Kind::limitExceeded);
  e.text_ = std::move(scope);
  e.number_ = remaining;
  e.retryAfter_ = resetsAt;
  return e;
}
LLMError LLMError::serverError(int64_t status, std::string body) {
  LLMError e(Kind::serverError);
  e.number_ = status;
  e.text_ = std::move(body);
  return e;
}
LLMError LLMError::badResponse(std::string message) {
  LLMError e(Kind::badResponse);
  e.text_ = std::move(message);
  return e;
}
LLMError LLMError::contentFiltered(std::string message) {
  LLMError e(Kind::contentFiltered);
  e.text_ = std::move(message);
  return e;
}
LLMError LLMError::notSupported(std::string message) {
  LLMError e(Kind::notSupported);
  e.text_ = std::move(message);
  return e;
}
LLMError LLMError::transport(std::string message) {
  LLMError e(Kind::transport);
  e.text_ = std::move(message);
  return e;
}
LLMError LLMError::unauthorized() { return LLMError(Kind::unauthorized); }
LLMError LLMError::cancelled() { return LLMError(Kind::cancelled); }

std::string LLMError::description() const {
  switch (kind_) {
    case Kind::rateLimited:
      return "rateLimited(retryAfter: " + (retryAfter_ ? shortestDecimal(*retryAfter_) : "nil") +
             ")";
    case Kind::limitExceeded:
      return "limitExceeded(scope: " + text_ + ", remaining: " + std::to_string(number_) + ")";
    case Kind::serverError:
      return "serverError(" + std::to_string(number_) + ")";
    case Kind::badResponse:
      return "badResponse(" + text_ + ")";
    case Kind::contentFiltered:
      return "contentFiltered(" + text_ + ")";
    case Kind::notSupported:
      return "notSupported(" + text_ + ")";
    case Kind::transport:
      return "transport(" + text_ + ")";
    case Kind::unauthorized:
      return "unauthorized";
    case Kind::cancelled:
      return "cancelled";
  }
  return "";
}

bool operator==(const LLMError& a, const LLMError& b) {
  using K = LLMError::Kind;
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case K::rateLimited:
      return a.retryAfter_ == b.retryAfter_;
    case K::limitExceeded:
      return a.text_ == b.text_ && a.number_ == b.number_ && a.retryAfter_ == b.retryAfter_;
    case K::serverError:
      return a.number_ == b.number_ && a.text_ == b.text_;
    case K::badResponse:
    case K::contentFiltered:
    case K::notSupported:
    case K::transport:
      return a.text_ == b.text_;
    case K::unauthorized:
    case K::cancelled:
      return true;
  }
  return false;
}

std::string shortestDecimal(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  // sci is "[-]D[.DDD]e[+-]XX".
  bool negative = sci[0] == '-';
  size_t epos = sci.find('e');
  std::string mantissa = sci.substr(negative ? 1 : 0, epos - (negative ? 1 : 0));
  int exponent = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += e;
    return out;
  }
  if (exponent < 0) {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  size_t intLen = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= intLen) {
    out += digits + std::string(intLen - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, intLen) + "." + digits.substr(intLen);
  }
  return out;
}

// ---- PromptTemplateError --------------------------------------------------------------------

PromptTemplateError PromptTemplateError::notFound(std::string name, std::string path) {
  return PromptTemplateError(Kind::notFound, std::move(name), std::move(path));
}

PromptTemplateError PromptTemplateError::unreadable(std::string name, std::string reason) {
  return PromptTemplateError(Kind::unreadable, std::move(name), std::move(reason));
}

std::string PromptTemplateError::description() const {
  if (kind_ == Kind::notFound)
    return "notFound(name: \"" + name_ + "\", path: \"" + detail_ + "\")";
  return "unreadable(name: \"" + name_ + "\", reason: \"" + detail_ + "\")";
}

// ---- URLError -------------------------------------------------------------------------------

std::string URLError::description() const { return "URLError(" + std::to_string(code_) + ")"; }

}  // namespace tavrel::llm
