#include "flow/session/events.h"

#include <cmath>

#include "platform/json.h"

namespace tavrel::flow {

std::string FlowEvent::quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string FlowEvent::propsJSON() const {
  // std::map keeps the names in ascending byte order, which is code-point order in UTF-8.
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : props) {
    if (!first) out.push_back(',');
    first = false;
    out += quoted(name);
    out.push_back(':');
    switch (value.kind) {
      case FlowEventValue::Kind::integer:
        out += std::to_string(value.number);
        break;
      case FlowEventValue::Kind::flag:
        out += value.flagValue ? "true" : "false";
        break;
      case FlowEventValue::Kind::label:
        out += quoted(value.text);
        break;
    }
  }
  out.push_back('}');
  return out;
}

FlowEventProps FlowEvent::decodeProps(std::string_view text) {
  FlowEventProps props;
  const std::optional<json::Value> document = json::tryParse(text);
  if (!document || !document->isObject()) return props;
  for (const auto& [name, value] : document->asObject()) {
    switch (value.type()) {
      case json::Type::boolean:
        props[name] = FlowEventValue::flag(value.asBool());
        break;
      case json::Type::integer:
        props[name] = FlowEventValue::integer(value.asInteger());
        break;
      case json::Type::number: {
        const double d = std::trunc(value.asDouble());
        if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
          props[name] = FlowEventValue::integer(static_cast<int64_t>(d));
        }
        break;
      }
      case json::Type::string:
        props[name] = FlowEventValue::label(value.asString());
        break;
      default:
        break;
    }
  }
  return props;
}

std::optional<FlowEvent> FlowEvent::fromRecord(const store::FlowEventRecord& record) {
  const std::optional<FlowEventKind> kind = enumFromText<FlowEventKind>(record.kind);
  if (!kind) return std::nullopt;
  return FlowEvent{*kind, record.laneID, decodeProps(record.propsJSON), record.at};
}

}  // namespace tavrel::flow
