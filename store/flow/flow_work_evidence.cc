#include "store/flow/flow_work_evidence.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_RECORD(FlowWorkEvidenceReference)

bool isValidUTF8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t lowest;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, lowest = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, lowest = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, lowest = 0x10000, cp = b0 & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> FlowWorkEvidenceReference::value(Field field,
                                                            const SnapshotRecord& snapshot) {
  switch (field) {
    case Field::text:
      return snapshot.text;
    case Field::windowTitle:
      return snapshot.windowTitle;
    case Field::url:
      return snapshot.url;
    case Field::documentPath:
      return snapshot.documentPath;
    case Field::focusedValue:
      return snapshot.focusedValue;
    case Field::selectedText:
      return snapshot.selectedText;
  }
  return std::nullopt;
}

namespace {

// Bytes [lo, hi) of `text` when the range is non-empty, inside the text and valid UTF-8.
std::optional<std::string> cut(const std::string& text, int64_t lo, int64_t hi) {
  const auto n = static_cast<int64_t>(text.size());
  if (lo < 0 || hi > n || lo >= hi) return std::nullopt;
  std::string piece = text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  if (!isValidUTF8(piece)) return std::nullopt;
  return piece;
}

}  // namespace

std::optional<FlowWorkEvidenceReference> FlowWorkEvidenceReference::make(
    const SnapshotRecord& snapshot, Field field,
    std::optional<std::pair<int64_t, int64_t>> utf8Range) {
  if (!snapshot.id) return std::nullopt;
  std::optional<std::string> text = value(field, snapshot);
  if (!text) return std::nullopt;
  const auto [lo, hi] = utf8Range.value_or(std::pair<int64_t, int64_t>{0, text->size()});
  std::optional<std::string> piece = cut(*text, lo, hi);
  if (!piece) return std::nullopt;
  return FlowWorkEvidenceReference{.snapshotID = *snapshot.id,
                                   .field = field,
                                   .utf8Start = lo,
                                   .utf8End = hi,
                                   .sha256 = TextHash::sha256(*piece)};
}

std::optional<std::string> FlowWorkEvidenceReference::excerpt(
    const SnapshotRecord& snapshot) const {
  if (!snapshot.id || *snapshot.id != snapshotID) return std::nullopt;
  std::optional<std::string> text = value(field, snapshot);
  if (!text) return std::nullopt;
  std::optional<std::string> piece = cut(*text, utf8Start, utf8End);
  if (!piece || TextHash::sha256(*piece) != sha256) return std::nullopt;
  return piece;
}

}  // namespace tavrel::store

size_t std::hash<tavrel::store::FlowWorkEvidenceReference>::operator()(
    const tavrel::store::FlowWorkEvidenceReference& r) const noexcept {
  size_t h = std::hash<int64_t>{}(r.snapshotID);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string_view>{}(tavrel::enumText(r.field)));
  mix(std::hash<int64_t>{}(r.utf8Start));
  mix(std::hash<int64_t>{}(r.utf8End));
  mix(std::hash<std::string>{}(r.sha256));
  return h;
}
