// Parsing and querying the window exclusion rules.
#include "engine-mask/exclusion_rules.h"

#include "engine-core/fnmatch_translate.h"
#include "engine-core/py_str.h"
#include "engine-core/url_parse.h"
#include "engine-mask/mask_data.h"
#include "engine-mask/mask_rules.h"
#include "platform/log.h"
#include "platform/text.h"

namespace tavrel::engine {

namespace {

const PyStr kWWW("www.");

std::string lower(const std::string& s) { return PyStr(s).lower().string(); }

bool nonBlankString(const PyJSON& v) {
  const std::string* s = v.stringValue();
  return s != nullptr && !PyStr(*s).strip().isEmpty();
}

// Reading a list: absent or null is empty; otherwise an array of non-blank strings, taken
// as written.
std::vector<std::string> strings(const PyJSONObject& doc, const std::string& key) {
  const PyJSON* v = doc.find(key);
  if (v == nullptr || v->isNull()) return {};
  std::vector<std::string> out;
  const PyJSON::Array* items = v->arrayValue();
  if (items != nullptr) {
    for (const PyJSON& item : *items) {
      if (!nonBlankString(item)) {
        items = nullptr;
        break;
      }
      out.push_back(*item.stringValue());
    }
  }
  if (items == nullptr)
    throw ExclusionRulesError::invalid(key + ": not a list of non-empty strings");
  return out;
}

PyRegex compileTitle(const std::string& pattern) {
  try {
    return PyRegex(pattern, PyRegexFlags::ignoreCase);
  } catch (const PyRegexError& e) {
    if (e.kind() == PyRegexError::Kind::unsupported) {
      throw ExclusionRulesError::unsupported("title regex " + pattern + ": " + e.message());
    }
    throw ExclusionRulesError::invalid("bad title regex " + pattern + ": " + e.description());
  }
}

// json.dumps(value, indent=2, ensure_ascii=False).
void writeIndented(const PyJSON& value, int depth, std::string& out) {
  const std::string pad(static_cast<size_t>(2 * (depth + 1)), ' ');
  const std::string closing(static_cast<size_t>(2 * depth), ' ');
  if (const PyJSON::Array* a = value.arrayValue()) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < a->size(); ++i) {
      out += pad;
      writeIndented((*a)[i], depth + 1, out);
      out += i + 1 < a->size() ? ",\n" : "\n";
    }
    out += closing + "]";
  } else if (const PyJSONObject* o = value.objectValue()) {
    if (o->isEmpty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (size_t i = 0; i < o->keys().size(); ++i) {
      out += pad;
      PyJSONWriter::writeString(o->keys()[i], out);
      out += ": ";
      writeIndented(o->values()[i], depth + 1, out);
      out += i + 1 < o->keys().size() ? ",\n" : "\n";
    }
    out += closing + "}";
  } else {
    PyJSONWriter::writeSpaced(value, false, out);
  }
}

}  // namespace

std::string_view exclusionReasonText(ExclusionReason reason) {
  switch (reason) {
    case ExclusionReason::bundle:
      return "bundle";
    case ExclusionReason::title:
      return "title";
    case ExclusionReason::host:
      return "host";
    case ExclusionReason::private_:
      return "private";
  }
  return "";
}

std::optional<ExclusionReason> exclusionReason(std::string_view text) {
  for (ExclusionReason r : {ExclusionReason::bundle, ExclusionReason::title, ExclusionReason::host,
                            ExclusionReason::private_}) {
    if (exclusionReasonText(r) == text) return r;
  }
  return std::nullopt;
}

ExclusionRules::ExclusionRules(const PyJSON& json) {
  // 1. An object.
  const PyJSONObject* doc = json.objectValue();
  if (doc == nullptr) throw ExclusionRulesError::notAnObject();
  // 2, 3. Bundles and hosts.
  for (const std::string& b : strings(*doc, "bundles")) bundles.push_back(lower(b));
  for (const std::string& h : strings(*doc, "hosts")) {
    hosts.push_back(PyStr(lower(h)).removeprefix(kWWW).string());
  }
  // 4. Title rules, in document order.
  const PyJSON* t = doc->find("titles");
  if (t != nullptr && !t->isNull()) {
    const PyJSON::Array* items = t->arrayValue();
    if (items == nullptr) throw ExclusionRulesError::invalid("titles: not a list");
    for (const PyJSON& item : *items) {
      std::optional<std::string> bundle;
      const PyJSON* title = &item;
      if (const PyJSONObject* rule = item.objectValue()) {
        const PyJSON* b = rule->find("bundle");
        if (b != nullptr && !b->isNull()) {
          if (!nonBlankString(*b)) {
            throw ExclusionRulesError::invalid("title rule: bundle is not a non-empty string");
          }
          bundle = lower(*b->stringValue());
        }
        title = rule->find("title");
        if (title == nullptr) throw ExclusionRulesError::invalid("title rule: no title regex");
      }
      if (!nonBlankString(*title)) throw ExclusionRulesError::invalid("title rule: no title regex");
      titles.push_back({bundle, compileTitle(*title->stringValue())});
    }
  }
  // 5. Private windows.
  const PyJSON* pw = doc->find("private_windows");
  if (pw != nullptr) {
    std::optional<bool> value =
        pw->type() == PyJSON::Type::boolean ? pw->boolValue() : std::nullopt;
    if (!value) throw ExclusionRulesError::invalid("private_windows: not true or false");
    privateWindows = *value;
  }
}

std::optional<ExclusionReason> ExclusionRules::byBundle(
    const std::optional<std::string>& bundleID) const {
  const std::string b = lower(bundleID.value_or(std::string()));
  if (b.empty()) return std::nullopt;
  for (const std::string& pattern : bundles) {
    if (PyFnmatch::fnmatchcase(b, pattern)) return ExclusionReason::bundle;
  }
  return std::nullopt;
}

std::optional<ExclusionReason> ExclusionRules::byHost(const std::optional<std::string>& url) const {
  PyStr host;
  if (url && !url->empty()) {
    try {
      host = PyURL::urlsplit(PyStr(*url), PyStr(), true).hostname().value_or(PyStr()).lower();
    } catch (const PyURLError&) {
      return std::nullopt;
    }
  }
  const std::string h = host.removeprefix(kWWW).string();
  if (h.empty()) return std::nullopt;
  for (const std::string& pattern : hosts) {
    if (pattern.starts_with("*.")) {
      std::string_view domain = std::string_view(pattern).substr(2);
      std::string_view suffix = std::string_view(pattern).substr(1);
      if (h == domain || h.ends_with(suffix)) return ExclusionReason::host;
    }
    if (PyFnmatch::fnmatchcase(h, pattern)) return ExclusionReason::host;
  }
  return std::nullopt;
}

std::optional<ExclusionReason> ExclusionRules::byTitle(const std::optional<std::string>& bundleID,
                                                       const std::optional<std::string>& title,
                                                       bool browser) const {
  if (!title || title->empty()) return std::nullopt;
  const std::string b = lower(bundleID.value_or(std::string()));
  PyRegexInput input(*title);
  for (const ExclusionTitleRule& rule : titles) {
    if (rule.bundle && !PyFnmatch::fnmatchcase(b, *rule.bundle)) continue;
    try {
      if (rule.regex.search(input)) return ExclusionReason::title;
    } catch (const PyRegexError& e) {
      // A title that cannot be scanned is treated as showing a credential.
      platform::Logger("mask").error("a title rule could not finish; the window is excluded (" +
                                     e.description() + ")");
      return ExclusionReason::title;
    }
  }
  if (privateWindows && browser) {
    try {
      if (MaskOracle::patterns().PRIVATE_TITLE.search(input)) return ExclusionReason::private_;
    } catch (const PyRegexError& e) {
      platform::Logger("mask").error(
          "the private-window test could not finish; the window is "
          "excluded (" +
          e.description() + ")");
      return ExclusionReason::private_;
    }
  }
  return std::nullopt;
}

bool ExclusionRules::isPrivateMark(std::string_view kind, std::string_view text) {
  if (MaskOracle::words().PRIVATE_MARK_KINDS.count(std::string(kind)) == 0) return false;
  return MaskOracle::patterns().PRIVATE_MARK.match(text).has_value();
}

const PyJSON& ExclusionRules::defaultsJSON() {
  static const PyJSON* json = new PyJSON(PyJSON::parse(kExclusionDefaultsJSON));
  return *json;
}

const ExclusionRules& ExclusionRules::defaults() {
  static const ExclusionRules* rules = new ExclusionRules(defaultsJSON());
  return *rules;
}

const std::string& ExclusionRules::defaultsFileText() {
  static const std::string* text = [] {
    auto* out = new std::string();
    writeIndented(defaultsJSON(), 0, *out);
    *out += "\n";
    return out;
  }();
  return *text;
}

}  // namespace tavrel::engine
