// The model layer's errors.
//
// - LLMError: the error of every model call, with `shortestDecimal`, the number form its
//   text uses.
// - PromptTemplateError: a prompt template that failed to load (prompt_template.h, where it is
//   `PromptTemplate::Error`).
// - URLError: a failure of the URL loading layer beneath the gateway client
//   (http_transport.h); a model call meets it as `LLMError::transport` or `cancelled`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::llm {

// The model layer's error.
class LLMError : public Error {
 public:
  enum class Kind {
    rateLimited,
    limitExceeded,
    serverError,
    badResponse,
    contentFiltered,
    notSupported,
    transport,
    unauthorized,
    cancelled,
  };

  static LLMError rateLimited(std::optional<double> retryAfter);
  static LLMError limitExceeded(std::string scope, int64_t remaining,
                                std::optional<double> resetsAt = std::nullopt);
  static LLMError serverError(int64_t status, std::string body);
  static LLMError badResponse(std::string message);
  static LLMError contentFiltered(std::string message);
  static LLMError notSupported(std::string message);
  static LLMError transport(std::string message);
  static LLMError unauthorized();
  static LLMError cancelled();

  Kind kind() const { return kind_; }
  std::optional<double> retryAfter() const { return retryAfter_; }
  const std::string& scope() const { return text_; }
  int64_t remaining() const { return number_; }
  std::optional<double> resetsAt() const { return retryAfter_; }
  int64_t status() const { return number_; }
  // The body of `serverError`, or the message of the four text cases.
  const std::string& message() const { return text_; }

  // "rateLimited(retryAfter: 2.0)", "serverError(503)", "badResponse(…)", "cancelled", …
  std::string description() const override;
  std::string typeName() const override { return "LLMError"; }

  friend bool operator==(const LLMError& a, const LLMError& b);

 private:
  explicit LLMError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<double> retryAfter_;  // also `resetsAt`
  std::string text_;
  int64_t number_ = 0;
};

// A double in the shortest form that reads back, with ".0" for whole numbers and an
// exponent only below 1e-4 or from 1e16 ("2.0", "0.5", "1e-05", "1e+16").
std::string shortestDecimal(double d);

// A prompt template that failed to load (`PromptTemplate::Error`). Its text is the case and
// its fields: notFound(name: "brief", path: "/p/brief.md"),
// unreadable(name: "brief", reason: "...").
class PromptTemplateError : public Error {
 public:
  enum class Kind { notFound, unreadable };
  static PromptTemplateError notFound(std::string name, std::string path);
  static PromptTemplateError unreadable(std::string name, std::string reason);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // The path looked for (`notFound`), or the reason the read failed (`unreadable`).
  const std::string& path() const { return detail_; }
  const std::string& reason() const { return detail_; }

  std::string description() const override;
  std::string typeName() const override { return "PromptTemplate.Error"; }
  friend bool operator==(const PromptTemplateError& a, const PromptTemplateError& b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_ && a.detail_ == b.detail_;
  }

 private:
  PromptTemplateError(Kind kind, std::string name, std::string detail)
      : kind_(kind), name_(std::move(name)), detail_(std::move(detail)) {}
  Kind kind_;
  std::string name_;
  std::string detail_;
};

// A failure of the URL loading layer, with its numeric code.
class URLError : public Error {
 public:
  static constexpr int unknown = -1;
  static constexpr int cancelled = -999;
  static constexpr int timedOut = -1001;
  static constexpr int cannotFindHost = -1003;
  static constexpr int cannotConnectToHost = -1004;
  static constexpr int networkConnectionLost = -1005;
  static constexpr int secureConnectionFailed = -1200;
  static constexpr int serverCertificateUntrusted = -1202;

  explicit URLError(int code) : code_(code) {}
  int code() const { return code_; }
  // "URLError(-1001)": the code only; a URL or header never appears in it.
  std::string description() const override;
  std::string typeName() const override { return "URLError"; }

 private:
  int code_;
};

}  // namespace tavrel::llm
