// Reading a task-list window with a model.
#include "memory/work/work_screen_list_read.h"

#include <exception>

#include "llm/structured_decoding.h"
#include "platform/platform_errors.h"
#include "platform/text.h"

namespace tavrel::memory::WorkScreenLists {

namespace {

constexpr std::string_view kScreenSchemaName = "work_screen_tasks";
constexpr std::string_view kScreenTypeName = "a task list";

const llm::JSONValue& requiredMember(const llm::JSONValue& value, std::string_view key,
                                     const std::vector<std::string>& path) {
  const llm::JSONValue* member = value[key];
  if (!member) {
    std::vector<std::string> at = path;
    at.emplace_back(key);
    throw DecodingError(DecodingError::Kind::keyNotFound, std::move(at), "no " + std::string(key));
  }
  return *member;
}

[[noreturn]] void screenDecodingFailure(std::vector<std::string> path, std::string message) {
  throw DecodingError(DecodingError::Kind::typeMismatch, std::move(path), std::move(message));
}

bool boolMember(const llm::JSONValue& value, std::string_view key,
                const std::vector<std::string>& path) {
  std::optional<bool> b = requiredMember(value, key, path).boolValue();
  if (!b) {
    std::vector<std::string> at = path;
    at.emplace_back(key);
    screenDecodingFailure(std::move(at), "expected a boolean");
  }
  return *b;
}

const llm::GenerationOptions& readingOptions() {
  static const llm::GenerationOptions value = [] {
    llm::GenerationOptions o;
    o.jsonSchema = schema();
    o.schemaName = std::string(kScreenSchemaName);
    return o;
  }();
  return value;
}

}  // namespace

Output decodeOutput(const llm::JSONValue& value) {
  if (!value.objectValue()) screenDecodingFailure({}, "expected an object");
  const llm::JSONValue& tasks = requiredMember(value, "tasks", {});
  if (!tasks.arrayValue()) screenDecodingFailure({"tasks"}, "expected an array");
  Output out;
  for (size_t i = 0; i < tasks.arrayValue()->size(); ++i) {
    const llm::JSONValue& t = (*tasks.arrayValue())[i];
    std::vector<std::string> path = {"tasks", std::to_string(i)};
    if (!t.objectValue()) screenDecodingFailure(path, "expected an object");
    Output::Task task;
    const llm::JSONValue& title = requiredMember(t, "title", path);
    if (!title.stringValue()) screenDecodingFailure(path, "expected a string title");
    task.title = *title.stringValue();
    task.done = boolMember(t, "done", path);
    if (const llm::JSONValue* due = t["due"]; due && !due->isNull()) {
      if (!due->stringValue()) screenDecodingFailure(path, "expected a string due day");
      task.due = *due->stringValue();
    }
    task.today = boolMember(t, "today", path);
    out.tasks.push_back(std::move(task));
  }
  return out;
}

std::string_view material(std::string_view text) {
  return platform::graphemePrefix(text, materialCharacters);
}

std::vector<llm::ChatMessage> messages(const llm::PromptTemplate& systemPrompt, App app,
                                       std::string_view material, std::string_view today) {
  std::string appName(name(app));
  std::string ask = "This is the text of a " + appName +
                    " window in front of the person. Return their tasks on it as JSON.";
  return {llm::ChatMessage::system(
              systemPrompt.render({{"app", appName}, {"today", std::string(today)}})),
          llm::ChatMessage::user(llm::DataFrame::userTurn(material, ask))};
}

std::optional<std::vector<Row>> read(const LLMClient& client,
                                     const llm::PromptTemplate& systemPrompt, App app,
                                     std::string_view text, int64_t capturedAt,
                                     std::string_view today, std::string_view zoneID) {
  std::string_view shown = material(text);
  if (platform::trimmed(shown, platform::TrimSet::whitespacesAndNewlines).empty()) {
    return std::nullopt;
  }
  try {
    llm::ChatResponse reply =
        client.complete(role, messages(systemPrompt, app, shown, today), readingOptions());
    Output output = llm::StructuredDecoding::decode<Output>(kScreenTypeName, reply.text,
                                                            reply.finish, decodeOutput);
    return accept(output, shown, capturedAt, zoneID);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavrel::memory::WorkScreenLists
