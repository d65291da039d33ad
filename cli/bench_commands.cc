#include "cli/bench_commands.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/arguments.h"
#include "cli/blocking.h"
#include "cli/json_object.h"
#include "cli/output.h"
#include "platform/app_identity.h"
#include "platform/text.h"

namespace tavrel::cli {
namespace {

constexpr double kBenchWriteTimeoutSeconds = 180;

std::string unavailable(const std::string& what) {
  return what +
         " benchmark unavailable; it needs TAVREL_DEV_TOOLS=1 in the app's environment "
         "(or the " +
         std::string(platform::kDeveloperToolsDefaultsKey) +
         " default), the installed bundle and memory consent.";
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> choices) {
  for (const char* c : choices) {
    if (value == c) return true;
  }
  return false;
}

// Whether `bytes` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool isUTF8(const std::string& bytes) {
  size_t i = 0, n = bytes.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> readUTF8File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = buffer.str();
  if (!isUTF8(text)) return std::nullopt;
  return text;
}

bool isBlank(const std::string& text) {
  for (char c : text) {
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
      return false;
    }
  }
  return true;
}

// A payload value in its plain text form; none when missing or null.
std::optional<std::string> plain(const JSONObject& object, const char* key) {
  const json::Value* v = object.find(key);
  if (!v || v->isNull()) return std::nullopt;
  if (v->isString()) return v->asString();
  try {
    return json::write(*v, json::WriteOptions::compact());
  } catch (const json::WriteError&) {
    return std::nullopt;
  }
}

std::string millisecondsField(const JSONObject& object, const char* key) {
  auto ms = object.number(key);
  if (!ms) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", *ms);
  return buf;
}

// Left-aligned in a column of `width` characters; a longer value is not cut.
std::string padded(const std::string& value, size_t width) {
  size_t shown = platform::graphemeCount(value);
  return shown >= width ? value : value + std::string(width - shown, ' ');
}

std::string row(const std::vector<std::string>& cells) {
  static constexpr size_t kWidths[] = {4, 12, 10, 6, 6, 8};
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ' ';
    out += i < std::size(kWidths) ? padded(cells[i], kWidths[i]) : cells[i];
  }
  return out;
}

}  // namespace

namespace BenchWriteCLI {

std::string parse(const std::vector<std::string>& words) {
  std::string mode = "polish", role = "fast";
  int64_t runs = 3;
  std::optional<std::string> instruction, contextFile;
  std::vector<std::string> textWords;
  ArgumentList args(words);
  while (auto step = args.next({"mode", "role", "runs", "instruction", "context-file", "text"})) {
    const std::string& value = step->value;
    if (step->option.empty()) {
      if (value.rfind("--", 0) == 0) throw CLIError::usage("unknown option " + value);
      textWords.push_back(value);
    } else if (step->option == "mode") {
      mode = value;
    } else if (step->option == "role") {
      role = value;
    } else if (step->option == "instruction") {
      instruction = value;
    } else if (step->option == "context-file") {
      contextFile = value;
    } else if (step->option == "text") {
      textWords.push_back(value);
    } else {
      auto n = parseWholeNumber(value);
      if (!n || *n < 1 || *n > 10) throw CLIError::usage("--runs takes 1\u201310.");
      runs = *n;
    }
  }
  if (!isOneOf(mode, {"polish", "rewrite", "draft", "instruction"})) {
    throw CLIError::usage("--mode takes polish, rewrite, draft or instruction.");
  }
  if (!isOneOf(role, {"fast", "mini", "capable"})) {
    throw CLIError::usage("--role takes fast, mini or capable.");
  }
  std::string text;
  for (size_t i = 0; i < textWords.size(); ++i) {
    if (i) text += ' ';
    text += textWords[i];
  }
  if (isBlank(text)) {
    throw CLIError::usage(
        "bench-write needs the field text: tavrel bench-write \"hey can u send me the deck\"");
  }
  json::Object arguments;
  arguments.emplace_back("mode", mode);
  arguments.emplace_back("role", role);
  arguments.emplace_back("runs", runs);
  arguments.emplace_back("text", text);
  if (instruction) arguments.emplace_back("instruction", *instruction);
  if (contextFile) {
    auto context = readUTF8File(*contextFile);
    if (!context) throw CLIError::usage("--context-file: cannot read " + *contextFile);
    arguments.emplace_back("context", *context);
  }
  return JSONObject::text(arguments);
}

std::string table(const std::string& payloadJSON) {
  auto payload = JSONObject::parse(payloadJSON);
  if (!payload) return payloadJSON;
  auto shown = [&](const char* key) { return plain(*payload, key).value_or("?"); };
  std::vector<std::string> lines;
  lines.push_back("role=" + shown("role") + " mode=" + shown("mode") +
                  " prompt_chars=" + shown("prompt_chars") +
                  " working_memory=" + shown("working_memory_items") + " rules=" + shown("rules"));
  lines.push_back("p50 first delta " + millisecondsField(*payload, "p50_first_delta_ms") +
                  " ms \u00B7 p50 total " + millisecondsField(*payload, "p50_total_ms") + " ms");
  lines.emplace_back();
  lines.push_back(row({"run", "first_ms", "total_ms", "chars", "warn", "deltas", "model"}));
  std::vector<JSONObject> runs = payload->objects("runs");
  for (size_t i = 0; i < runs.size(); ++i) {
    const JSONObject& run = runs[i];
    auto cell = [&](const char* key) { return plain(run, key).value_or("-"); };
    std::string failure;
    if (const json::Value* f = run.find("failure"); f && f->isString()) {
      failure = "  FAILED: " + f->asString();
    }
    const json::Value* model = run.find("model");
    lines.push_back(
        row({std::to_string(i + 1), millisecondsField(run, "first_delta_ms"),
             millisecondsField(run, "total_ms"), cell("chars"), cell("warnings"), cell("deltas"),
             (model && model->isString() ? model->asString() : "-") + failure}));
  }
  lines.emplace_back();
  for (size_t i = 0; i < runs.size(); ++i) {
    if (auto draft = runs[i].string("text")) {
      lines.push_back("\u2014 run " + std::to_string(i + 1) + " \u2014");
      lines.push_back(*draft);
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace BenchWriteCLI

int runBenchPack(const std::vector<std::string>& arguments, FlowTransport& transport) {
  if (!arguments.empty()) throw CLIError::usage("bench-pack takes no arguments.");
  FlowReply reply = Blocking::run([&] { return transport.call("bench_pack", "{}"); });
  switch (reply.kind) {
    case FlowReply::Kind::ok:
      Out::text(JSONObject::pretty(reply.payloadJSON));
      return 0;
    case FlowReply::Kind::notRunning:
      throw CLIError::notRunning();
    case FlowReply::Kind::refused:
    case FlowReply::Kind::unreachable:
      throw CLIError::failure(unavailable("Question"));
  }
  return 1;
}

int runBenchWrite(const std::vector<std::string>& arguments, bool json, FlowTransport& transport) {
  std::string argumentsJSON = BenchWriteCLI::parse(arguments);
  FlowReply reply = Blocking::run(
      [&] { return transport.call("bench_write", argumentsJSON, kBenchWriteTimeoutSeconds); });
  switch (reply.kind) {
    case FlowReply::Kind::ok:
      Out::text(json ? JSONObject::pretty(reply.payloadJSON)
                     : BenchWriteCLI::table(reply.payloadJSON));
      return 0;
    case FlowReply::Kind::notRunning:
      throw CLIError::notRunning();
    case FlowReply::Kind::refused:
    case FlowReply::Kind::unreachable:
      throw CLIError::failure(unavailable("Writing") + " Reply: " + reply.debugDescription());
  }
  return 1;
}

}  // namespace tavrel::cli
