// One task card written by a model and checked.
#include "memory/work/work_card_writer.h"

#include <cmath>
#include <exception>

#include "llm/structured_decoding.h"
#include "platform/platform_errors.h"

namespace tavrel::memory::WorkCard {

namespace {

constexpr std::string_view kCardSchemaName = "work_context";
constexpr std::string_view kCardTypeName = "a task card";

[[noreturn]] void cardDecodingFailure(std::vector<std::string> path, std::string message) {
  throw DecodingError(DecodingError::Kind::typeMismatch, std::move(path), std::move(message));
}

}  // namespace

Output decodeOutput(const llm::JSONValue& value) {
  if (!value.objectValue()) cardDecodingFailure({}, "expected an object");
  Output out;
  if (const llm::JSONValue* title = value["title"]; title && !title->isNull()) {
    if (!title->stringValue()) cardDecodingFailure({"title"}, "expected a string");
    out.title = *title->stringValue();
  }
  const llm::JSONValue* text = value["text"];
  if (!text) throw DecodingError(DecodingError::Kind::keyNotFound, {"text"}, "no text");
  if (!text->stringValue()) cardDecodingFailure({"text"}, "expected a string");
  out.text = *text->stringValue();
  const llm::JSONValue* cites = value["cites"];
  if (!cites) throw DecodingError(DecodingError::Kind::keyNotFound, {"cites"}, "no cites");
  if (!cites->arrayValue()) cardDecodingFailure({"cites"}, "expected an array");
  for (size_t i = 0; i < cites->arrayValue()->size(); ++i) {
    const llm::JSONValue& cite = (*cites->arrayValue())[i];
    std::optional<double> d = cite.doubleValue();
    std::optional<int64_t> n = cite.intValue();
    // A whole number only: 1.5 is no source number.
    if (!d || !n || static_cast<double>(*n) != *d) {
      cardDecodingFailure({"cites", std::to_string(i)}, "expected a whole number");
    }
    out.cites.push_back(*n);
  }
  return out;
}

std::vector<llm::ChatMessage> messages(const Input& input, const llm::PromptTemplate& systemPrompt,
                                       std::string_view zoneID) {
  return {llm::ChatMessage::system(systemPrompt.render({})),
          llm::ChatMessage::user(llm::DataFrame::userTurn(material(input, zoneID), ask))};
}

const llm::GenerationOptions& options() {
  static const llm::GenerationOptions value = [] {
    llm::GenerationOptions o;
    o.jsonSchema = schema();
    o.schemaName = std::string(kCardSchemaName);
    return o;
  }();
  return value;
}

store::WorkCardRecord record(const Input& input, const Kept& kept, std::string servedBy,
                             int64_t now) {
  store::WorkCardRecord r;
  r.workItemID = input.itemID;
  r.title = kept.title;
  r.text = kept.text;
  r.language = language(kept.title ? *kept.title : kept.text);
  r.evidenceRev = evidenceRev(input, policyVersion);
  r.servedBy = std::move(servedBy);
  r.policy = std::string(policyVersion);
  r.writtenAt = now;
  for (const Source& s : kept.cited) r.cites.push_back(s.cite);
  return r;
}

Outcome write(const Input& input, const LLMClient& client, const llm::PromptTemplate& systemPrompt,
              const Verify& verify, int64_t now, std::string_view zoneID) {
  std::vector<Source> used = input.used();
  if (used.empty()) return Outcome::refused("no_sources");

  llm::ChatResponse reply;
  try {
    reply = client.complete(role, messages(input, systemPrompt, zoneID), options());
  } catch (const std::exception&) {
    return Outcome::failed("transport");
  }

  Output output;
  try {
    output = llm::StructuredDecoding::decode<Output>(kCardTypeName, reply.text, reply.finish,
                                                     decodeOutput);
  } catch (const std::exception&) {
    return Outcome::failed("parse");
  }

  std::variant<Kept, Refusal> kept = check(output, used, verify);
  if (const Refusal* refusal = std::get_if<Refusal>(&kept)) {
    return Outcome::refused(std::string(enumText(*refusal)));
  }
  return Outcome::written(record(input, std::get<Kept>(kept), reply.model.id, now));
}

}  // namespace tavrel::memory::WorkCard
