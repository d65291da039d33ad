// Reading replies and mapping HTTP outcomes.
//
// A reply goes through PyJSON's reader first. Python's reader also accepts NaN, Infinity,
// -Infinity and floats that overflow, which an engine value cannot hold; for those the
// reader fails `unsupported`, and the reply is read again after one pass that rewrites
// each such token into the marker string. String literals are skipped whole by that pass
// (a backslash always takes the next byte with it), so text that merely spells "NaN" is
// never touched.
#include "engine-pell/pell_wire.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine-core/py_str.h"
#include "engine-core/unicode.h"
#include "engine-pell/pell_types.h"

namespace tavrel::engine {

const std::string PellWire::nonFiniteMarker("\0\xEF\xA3\xBFpell:not-finite\0", 20);

namespace {

// The marker as JSON text.
constexpr std::string_view kMarkerJSON = "\"\\u0000\\uf8ffpell:not-finite\\u0000\"";

bool startsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number token read as a double, the whole token used; nothing when it does not read.
std::optional<double> tokenValue(std::string_view token) {
  double v = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    const std::string copy(token);
    char* end = nullptr;
    v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return v;
  }
  if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> PellWire::markNonFinite(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 32);
  bool replaced = false;
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const char c = bytes[i];
    if (c == '"') {
      const size_t start = i++;
      while (i < n && bytes[i] != '"') i += bytes[i] == '\\' ? 2 : 1;
      if (i < n) ++i;  // the closing quote
      if (i > n) i = n;
      out.append(bytes.substr(start, i - start));
      continue;
    }
    bool matched = false;
    for (std::string_view token : {"NaN", "Infinity", "-Infinity"}) {
      if (startsWith(bytes, i, token)) {
        out += kMarkerJSON;
        i += token.size();
        replaced = matched = true;
        break;
      }
    }
    if (matched) continue;
    if (c == '-' || isDigit(c)) {
      const size_t start = i;
      bool isFloat = false;
      if (c == '-') ++i;
      while (i < n) {
        const char d = bytes[i];
        if (isDigit(d)) {
          ++i;
        } else if (d == '.' || d == 'e' || d == 'E') {
          isFloat = true;
          ++i;
        } else if ((d == '+' || d == '-') && (bytes[i - 1] == 'e' || bytes[i - 1] == 'E')) {
          ++i;
        } else {
          break;
        }
      }
      const std::string_view token = bytes.substr(start, i - start);
      const auto value = isFloat ? tokenValue(token) : std::nullopt;
      if (value && !std::isfinite(*value)) {
        out += kMarkerJSON;
        replaced = true;
      } else {
        out.append(token);
      }
      continue;
    }
    out += c;
    ++i;
  }
  if (!replaced) return std::nullopt;
  return out;
}

PyJSON PellWire::parseUpstream(std::string_view bytes) {
  try {
    return PyJSON::parse(bytes);
  } catch (const PyJSONError& first) {
    if (first.kind() != PyJSONError::Kind::unsupported) throw;
    const auto rewritten = markNonFinite(bytes);
    if (!rewritten) throw;
    try {
      return PyJSON::parse(*rewritten);
    } catch (const PyJSONError&) {
      throw first;
    }
  }
}

bool PellWire::holdsNonFinite(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::string:
      return *value.stringValue() == nonFiniteMarker;
    case PyJSON::Type::array:
      for (const PyJSON& e : *value.arrayValue()) {
        if (holdsNonFinite(e)) return true;
      }
      return false;
    case PyJSON::Type::object:
      for (const PyJSON& e : value.objectValue()->values()) {
        if (holdsNonFinite(e)) return true;
      }
      return false;
    default:
      return false;
  }
}

std::optional<double> PellWire::pythonFloat(std::string_view text) {
  // 1. Python turns every non-ASCII white space into " " and every Unicode decimal digit
  //    into its ASCII digit; any other non-ASCII character ends the text with "?". An
  //    all-ASCII text is taken as it is.
  std::string s;
  const Scalars points = PyUTF8::decode(text);
  bool ascii = true;
  for (char32_t c : points) ascii = ascii && c < 0x80;
  if (ascii) {
    s.assign(text);
  } else {
    for (char32_t c : points) {
      if (c < 127) {
        s += static_cast<char>(c);
      } else if (PyUnicode::isPythonWhitespace(c)) {
        s += ' ';
      } else if (auto d = PyUnicode::decimalValue(c)) {
        s += static_cast<char>('0' + *d);
      } else {
        s += '?';
        break;
      }
    }
  }
  // 2. Underscores: only between two digits; the text then reads without them. A NUL
  //    inside the text fails.
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) return std::nullopt;
  if (s.find('_') != std::string::npos) {
    std::string kept;
    char prev = '\0';
    for (char c : s) {
      if (c == '_') {
        if (!isDigit(prev)) return std::nullopt;
      } else {
        if (prev == '_' && !isDigit(c)) return std::nullopt;
        kept += c;
      }
      prev = c;
    }
    if (prev == '_') return std::nullopt;
    s = std::move(kept);
  }
  // 3. ASCII white space around the number (space, \t, \n, \v, \f, \r).
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  if (b == e) return std::nullopt;
  std::string_view body(s.data() + b, e - b);
  // 4. [+-] then digits with an optional point, and an exponent with at least one digit;
  //    or [+-] then "inf", "infinity" or "nan" in any case.
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto lower = [](std::string_view v) {
    std::string out(v);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
  };
  const std::string word = lower(body);
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return negative ? -std::nan("") : std::nan("");
  size_t i = 0;
  size_t digits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const size_t expDigits = j;
    while (j < body.size() && isDigit(body[j])) ++j;
    if (j == expDigits) return std::nullopt;
    i = j;
  }
  if (i != body.size()) return std::nullopt;
  const auto value = tokenValue(body);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

std::optional<double> PellWire::pythonFloat(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      return *value.boolValue() ? 1.0 : 0.0;
    case PyJSON::Type::integer:
      return static_cast<double>(*value.intValue());
    case PyJSON::Type::floating:
      return value.doubleValue();
    case PyJSON::Type::string:
      return pythonFloat(std::string_view(*value.stringValue()));
    default:
      return std::nullopt;
  }
}

std::string PellWire::pythonTypeName(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      return "bool";
    case PyJSON::Type::integer:
      return "int";
    case PyJSON::Type::floating:
      return "float";
    case PyJSON::Type::string:
      return *value.stringValue() == nonFiniteMarker ? "float" : "str";
    case PyJSON::Type::array:
      return "list";
    case PyJSON::Type::object:
      return "dict";
    case PyJSON::Type::null:
      return "NoneType";
  }
  return "NoneType";
}

PellResponse PellWire::response(const PyJSON& upstream, std::optional<double> latencyMS) {
  PellResponse r;
  r.latencyMS = latencyMS;
  const PyJSONObject* o = upstream.objectValue();
  if (!o) {
    r.bodyType = pythonTypeName(upstream);
    return r;
  }
  if (const PyJSON* answers = o->find("answers")) {
    r.answers = *answers;
    r.answersNotFinite = holdsNonFinite(*answers);
  }
  if (const PyJSON* model = o->find("model");
      model && model->stringValue() && *model->stringValue() != nonFiniteMarker) {
    r.model = *model->stringValue();
  }
  if (const PyJSON* usage = o->find("usage"); usage && usage->objectValue()) {
    auto count = [&](const char* key) -> std::optional<int64_t> {
      const PyJSON* v = usage->objectValue()->find(key);
      if (!v || v->type() != PyJSON::Type::integer || *v->intValue() < 0) return std::nullopt;
      return v->intValue();
    };
    r.inputTokens = count("input_tokens");
    r.outputTokens = count("output_tokens");
  }
  if (const PyJSON* meta = o->find("provider_metadata"); meta && meta->objectValue()) {
    if (const PyJSON* gw = meta->objectValue()->find("gateway"); gw && gw->objectValue()) {
      if (const PyJSON* cost = gw->objectValue()->find("cost"); cost && !cost->isNull()) {
        if (cost->stringValue() && *cost->stringValue() == nonFiniteMarker) {
          r.costUSD = std::nan("");
        } else {
          r.costUSD = pythonFloat(*cost);
        }
      }
    }
  }
  if (const PyJSON* tavrel = o->find("tavrel"); tavrel && tavrel->objectValue()) {
    if (const PyJSON* id = tavrel->objectValue()->find("request_id"); id && id->stringValue()) {
      r.requestID = *id->stringValue();
    }
  }
  return r;
}

PellResponse PellWire::response(std::string_view upstreamBody, std::optional<double> latencyMS) {
  return response(parseUpstream(upstreamBody), latencyMS);
}

std::string PellWire::errorText(const PellTransportError::Kind& kind) {
  if (kind.which == PellTransportError::Kind::Case::failure) {
    return kind.type + ": " + PyStr(kind.message).slice(0, 200).string();
  }
  const std::string_view body(kind.body);
  return "http " + std::to_string(kind.status) + ": " +
         PyUnicode::decodeUTF8(body.substr(0, 200)).string();
}

// ---- The exchange ----

bool PellClients::isBudget(std::string_view body) {
  try {
    const PyJSON v = PyJSON::parse(body);
    const PyJSON* error = v.objectValue() ? v.objectValue()->find("error") : nullptr;
    return error && error->stringValue() && *error->stringValue() == "limit_exceeded";
  } catch (const PyJSONError&) {
    return false;
  }
}

std::optional<double> PellClients::retryAfter(std::string_view body) {
  try {
    const PyJSON v = PyJSON::parse(body);
    const PyJSON* after = v.objectValue() ? v.objectValue()->find("retry_after") : nullptr;
    if (!after) return std::nullopt;
    std::optional<double> seconds;
    if (after->type() == PyJSON::Type::integer) seconds = static_cast<double>(*after->intValue());
    if (after->type() == PyJSON::Type::floating) seconds = after->doubleValue();
    if (seconds && std::isfinite(*seconds) && *seconds > 0) return seconds;
    return std::nullopt;
  } catch (const PyJSONError&) {
    return std::nullopt;
  }
}

PellResponse PellClients::gateway(PellGatewayTransport& transport, const PellRequest& request) {
  const std::string body = request.gatewayBody();
  PellHTTPResult result;
  try {
    result = transport.post(body);
  } catch (const PellTransportError&) {
    throw;
  } catch (const Error& e) {
    throw PellTransportError::failure(e.typeName(), e.description());
  } catch (const std::exception& e) {
    throw PellTransportError::failure("Error", e.what());
  }
  using Retry = PellTransportError::Retry;
  switch (result.status) {
    case 200: {
      PyJSON upstream;
      try {
        upstream = PellWire::parseUpstream(result.body);
      } catch (const PyJSONError& e) {
        throw PellTransportError(
            PellTransportError::failure("JSONDecodeError", pellErrorText(e)).kind(),
            result.latencyMS);
      }
      return PellWire::response(upstream, result.latencyMS);
    }
    case 429:
      if (isBudget(result.body)) {
        throw PellTransportError(PellTransportError::budget(429, result.body).kind(),
                                 result.latencyMS);
      }
      throw PellTransportError(PellTransportError::http(429, result.body).kind(), result.latencyMS,
                               Retry{Retry::Case::rateLimited, retryAfter(result.body)});
    case 503:
    case 504:
      throw PellTransportError(PellTransportError::http(result.status, result.body).kind(),
                               result.latencyMS,
                               Retry{Retry::Case::unavailable, retryAfter(result.body)});
    default:
      throw PellTransportError(PellTransportError::http(result.status, result.body).kind(),
                               result.latencyMS);
  }
}

}  // namespace tavrel::engine
