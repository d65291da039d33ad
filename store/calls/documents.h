// The files the app made for the user ("documents"): one row per file with its title
// (masked before it arrives), format, absolute and home-relative path, size and whether it
// came from the assistant or from a task. The existence of a file is asked of the caller's
// predicate, never while the database is held.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class DocumentSource { assistant, task };
TAVREL_ENUM_TEXTS(DocumentSource, "assistant", "task");

// One row of "documents". Members are listed in the order of its coding.
struct DocumentRecord {
  int64_t id = 0;
  std::string title{};
  // Compared with a lower-cased argument by the list filter.
  std::string format{};
  std::string path{};
  int64_t bytes = 0;
  // A DocumentSource text.
  std::string source{};
  int64_t createdAt = 0;
  // `path` with the home directory written "~", as the writing machine saw it.
  std::string displayPath{};

  static DocumentRecord make(int64_t id, int64_t createdAt, std::string title, std::string format,
                             std::string path, std::string displayPath, int64_t bytes,
                             DocumentSource source);
  // "task" is `task`; any other text is `assistant`.
  DocumentSource sourceValue() const;

  static constexpr std::string_view databaseTableName = "documents";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr auto members() {
    using R = DocumentRecord;
    return Members{member("id", &R::id),
                   member("title", &R::title),
                   member("format", &R::format),
                   member("path", &R::path),
                   member("bytes", &R::bytes),
                   member("source", &R::source),
                   member("created_at", &R::createdAt),
                   member("display_path", &R::displayPath)};
  }
  TAVREL_STORED_RECORD(DocumentRecord)
};

using PathExists = std::function<bool(const std::string& path)>;

struct DocumentFilter {
  std::optional<std::string> format{};
  std::optional<int64_t> since{};
  // A substring of the title or the display path, matched literally ("%", "_" and "\" are
  // characters, not wildcards), ignoring the case of ASCII letters. A text too long for a LIKE
  // pattern (platform/like_pattern.h) matches nothing.
  std::optional<std::string> search{};
  // Keep only rows whose file exists (`exists` is asked after the read).
  bool onlyExisting = false;
};

// Inserts the document (its `id` is ignored); returns the new id.
int64_t recordDocument(TavrelStore& store, const DocumentRecord& document);
// Newest first, at most max(limit, 1). With `onlyExisting`, four times that many rows are
// read and the existing ones kept, so fewer may come back when most files are gone.
std::vector<DocumentRecord> documents(TavrelStore& store, int64_t limit,
                                      const DocumentFilter& filter, const PathExists& exists);
// (format, count), most first, then by format.
std::vector<std::pair<std::string, int64_t>> documentFormatCounts(TavrelStore& store);
int64_t documentCount(TavrelStore& store);
// Deletes the rows whose file is gone in one statement; returns how many were found gone.
int64_t forgetMissingDocuments(TavrelStore& store, const PathExists& exists);
bool forgetDocument(TavrelStore& store, int64_t id);
std::vector<DocumentRecord> exportDocuments(TavrelStore& store);
int64_t pruneDocuments(TavrelStore& store, int64_t before);

}  // namespace tavrel::store
