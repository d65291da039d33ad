// URL-parameter redaction: a left-to-right scan over the parameter pattern's matches.
#include "engine-mask/url_parameters.h"

#include <vector>

#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"
#include "engine-core/url_parse.h"

namespace tavrel::engine::MaskURLParameters {

namespace {

struct Tables {
  std::unordered_set<std::string> sensitive{"token",
                                            "access_token",
                                            "refresh_token",
                                            "id_token",
                                            "auth",
                                            "authorization",
                                            "key",
                                            "api_key",
                                            "apikey",
                                            "secret",
                                            "password",
                                            "pass",
                                            "pwd",
                                            "code",
                                            "session",
                                            "sessionid",
                                            "sid",
                                            "sig",
                                            "signature",
                                            "otp",
                                            "jwt",
                                            "auth_token",
                                            "client_secret",
                                            "passwd",
                                            "x-amz-signature",
                                            "x-amz-credential",
                                            "x-amz-security-token"};
  // Group 1 the separator (plain or percent-encoded "?", "&", "#", ";"), group 2 the name
  // (1 to 64 units, a unit being a name character or one percent escape), group 3 "=".
  PyRegex parameter{
      R"re((?i)([?&#;]|%3f|%26|%23|%3b)((?:[A-Za-z0-9_.\-]|%[0-9a-f]{2}){1,64}?)(=|%3d))re"};
  PyRegex maskedValue{R"re(\[masked:[a-z]+\])re", PyRegexFlags::ignoreCase};
};

const Tables& tables() {
  static const Tables* t = new Tables();
  return *t;
}

bool endsValue(CodePoint c) {
  switch (c) {
    case U'&':
    case U'#':
    case U';':
    case U'"':
    case U'\'':
    case U'<':
    case U'>':
      return true;
    default:
      return PyUnicode::isPythonWhitespace(c);
  }
}

}  // namespace

const std::unordered_set<std::string>& sensitiveKeys() { return tables().sensitive; }

std::string redact(const std::string& text) {
  // 1. Texts without "=" or "%3" hold no parameter.
  if (text.find('=') == std::string::npos && text.find("%3") == std::string::npos) return text;
  const Tables& t = tables();
  PyRegexInput input(text);
  const Scalars& s = input.scalars();
  const auto size = static_cast<int64_t>(s.size());

  // 2, 3. The values to replace, left to right, never overlapping.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  int64_t last = 0;
  for (const PyRegexMatch& m : t.parameter.finditer(input)) {
    if (m.start() < last) continue;
    PyStr name = PyURL::unquote(PyStr(s.substr(static_cast<size_t>(m.start(2)),
                                               static_cast<size_t>(m.end(2) - m.start(2)))))
                     .lower();
    if (t.sensitive.count(name.string()) == 0) continue;
    const int64_t start = m.end();
    if (start == size) continue;
    int64_t end = start;
    while (end < size && !endsValue(s[static_cast<size_t>(end)])) ++end;
    if (end == start) continue;
    Scalars value = s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    if (value == U"REDACTED" || t.maskedValue.fullmatch(PyRegexInput::fromCodePoints(value))) {
      continue;
    }
    ranges.push_back({start, end});
    last = end;
  }
  // 4. Every other code point stays.
  if (ranges.empty()) return text;
  Scalars out;
  int64_t pos = 0;
  for (auto [start, end] : ranges) {
    out.append(s, static_cast<size_t>(pos), static_cast<size_t>(start - pos));
    out += U"[masked:param]";
    pos = end;
  }
  out.append(s, static_cast<size_t>(pos));
  return PyUTF8::encode(out);
}

}  // namespace tavrel::engine::MaskURLParameters
