// The local index of outside tools: one set of tools per toolkit (an outside app such as a
// mail or chat service), replaced whole, listed, and searched by words.
//
// "composio_tool_index" holds one row per tool slug (its primary key, so a slug lives under
// one toolkit); triggers keep the full-text table "composio_tool_index_fts" in step within the
// same transaction. Toolkits are stored and compared lowercased; slugs exactly.
//
// Search runs two passes over the full-text index: first tools that hold every word; when
// none does, tools that hold any word. Results are ranked by bm25 with the slug and name
// weighted above the description, ties by slug, at most 100.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct ComposioToolIndexRecord {
  std::string slug{};
  std::string toolkit{};
  std::string name{};
  std::string description{};
  // A NULL column reads as the empty text.
  std::string whenToUse{};
  bool isMutating = false;
  int64_t refreshedAt = 0;

  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = ComposioToolIndexRecord;
    return std::tuple{member("slug", &R::slug),
                      member("toolkit", &R::toolkit),
                      member("name", &R::name),
                      member("description", &R::description),
                      member("when_to_use", &R::whenToUse).json("whenToUse").columnOrDefault(),
                      member("is_mutating", &R::isMutating).json("isMutating"),
                      member("refreshed_at", &R::refreshedAt).json("refreshedAt")};
  }
  TAVREL_STORED_RECORD(ComposioToolIndexRecord)
};

// Replaces every tool of the (lowercased) toolkit with `records`, in one transaction; each is
// stored under the argument's toolkit, whatever its own. A slug held by another toolkit or
// given twice fails with the database's constraint error and changes nothing.
void replaceComposioToolIndex(TavrelStore& store, const std::string& toolkit,
                              const std::vector<ComposioToolIndexRecord>& records);
// Each toolkit once, ascending.
std::vector<std::string> composioToolkits(TavrelStore& store);
// The tool with exactly this slug.
std::optional<ComposioToolIndexRecord> composioTool(TavrelStore& store, const std::string& slug);
// Every tool (of one toolkit when given), by toolkit, then slug.
std::vector<ComposioToolIndexRecord> composioToolIndex(TavrelStore& store,
                                                       const std::optional<std::string>& toolkit);
// Tools matching the query's words (all words first, then any word); only non-mutating tools
// when `readsOnly` (which wins), only mutating ones when `writesOnly`. `limit` is clamped to
// 1...100. A query without usable words gives no tools and reads nothing.
std::vector<ComposioToolIndexRecord> searchComposioTools(TavrelStore& store,
                                                         const std::string& query,
                                                         const std::optional<std::string>& toolkit,
                                                         bool readsOnly, bool writesOnly,
                                                         int64_t limit);

}  // namespace tavrel::store
