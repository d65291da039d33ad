// The numbered candidate lines of a session: the lines that could carry a fact, a decision
// or a task, each with its evidence span in the stored snapshot text.
//
// `LineIndex::collect` reads a session's snapshots in capture order and numbers every
// non-blank line (blank lines get no number; numbers run on across snapshots and are not
// reused when a line is dropped). It tags each line with who wrote it (`OriginTracker`)
// and keeps only lines that pass the tests below, the first occurrence of each `FactKey`
// winning:
//   - list views (a file browser, a focused table, an inbox address) yield nothing;
//   - in a messenger that announces messages as rows, a short row (2+ lines within 400
//     bytes) becomes one candidate spanning the whole row, its origin the row's side;
//     outside rows only the person's typed text survives;
//   - in a document editor only lines of the open document survive;
//   - then length, letters, window chrome, base64 blobs, words cut by capture truncation
//     and the stop lists (`LineStopList::isNoise`).
// `candidates` further drops earlier states of text still being typed and document lines a
// later line retypes, and keeps at most `selectMaxLines` lines. After the memory-select
// decision, `merge` joins adjacent lines of one snapshot that got the same label.
//
// Offsets and lengths are UTF-8 byte positions in the snapshot text; character counts are
// user-perceived characters. Lines are split on line-feed bytes, and duplicates are found
// with one set lookup per line, so the index stays linear in the text it reads. Everything
// here is pure: no model call, no database access, no failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "memory/digest/chrome_detector.h"
#include "memory/digest/line_origins.h"
#include "platform/enum_texts.h"
#include "store/records/snapshot_records.h"

namespace tavrel::memory {

// One candidate line with its evidence span.
struct IndexedLine {
  // Position among the non-blank lines of all input snapshots, counted from 1. The line's
  // memory-select question key is "line_" + n.
  int64_t n = 0;
  int64_t snapshotID = 0;
  int64_t revision = 0;
  std::string textHash{};
  // Byte offset of the line's first byte after leading blanks, and its byte length.
  int64_t offset = 0;
  int64_t length = 0;
  std::string text{};
  LineOrigin origin = LineOrigin::app;

  bool operator==(const IndexedLine&) const = default;
};

// The label of a line.
enum class LineKind { fact, decision, taskMine, taskTheirs, taskAgent, noise };
TAVREL_ENUM_TEXTS(LineKind, "fact", "decision", "task_mine", "task_theirs", "task_agent", "noise");

// The memory settings the index reads; names and defaults are the memory settings'.
struct LineIndexSettings {
  int64_t selectMaxLines = 200;
  int64_t selectMinChars = 12;
  int64_t selectMaxChars = 600;
  int64_t chromeMinLineChars = 3;
  int64_t chromeMaxLineChars = 200;

  template <typename Config>
  static LineIndexSettings from(const Config& config) {
    return {static_cast<int64_t>(config.selectMaxLines),
            static_cast<int64_t>(config.selectMinChars),
            static_cast<int64_t>(config.selectMaxChars),
            static_cast<int64_t>(config.chromeMinLineChars),
            static_cast<int64_t>(config.chromeMaxLineChars)};
  }

  bool operator==(const LineIndexSettings&) const = default;
};

struct LineIndex {
  // The document editors: apps whose focused value is the body of the document the person
  // is typing.
  static const std::array<std::string_view, 6> documentEditors;
  // The span the fact writer and the live read merge labelled lines within.
  static constexpr int64_t kMergeSpanBytes = 1200;
  // A chat row becomes one candidate when it spans at most this many bytes and its title
  // has at most kMaxRowTitleChars characters.
  static constexpr int64_t kMaxRowBytes = 400;
  static constexpr size_t kMaxRowTitleChars = 240;

  // One merged selection: consecutive lines of one snapshot with one label.
  struct Selection {
    LineKind kind = LineKind::noise;
    std::vector<IndexedLine> lines{};  // never empty
    double confidence = 0;

    // The lines' texts joined with "\n".
    std::string text() const;
    // The bytes the selection covers in its snapshot, line breaks between lines included.
    int64_t length() const;
    bool operator==(const Selection&) const = default;
  };

  // A labelled line, as the memory-select decision gives it.
  struct Labelled {
    IndexedLine line;
    LineKind kind = LineKind::noise;
    double confidence = 0;
  };

  // A raw line without its leading and trailing blanks (tab, line feed, carriage return,
  // space): its text, and its byte offset (from `base`) and length.
  struct TrimmedRange {
    std::string text;
    int64_t offset = 0;
    int64_t length = 0;
    bool operator==(const TrimmedRange&) const = default;
  };

  // Every candidate line, in index order. `chrome` holds the hashes of the session apps'
  // chrome lines.
  static std::vector<IndexedLine> collect(const std::vector<store::SnapshotRecord>& snapshots,
                                          const ChromeHashes& chrome,
                                          const LineIndexSettings& settings,
                                          const LineContext& context);
  // The lines sent to the question: collect, the two state filters, at most
  // `selectMaxLines`.
  static std::vector<IndexedLine> candidates(const std::vector<store::SnapshotRecord>& snapshots,
                                             const ChromeHashes& chrome,
                                             const LineIndexSettings& settings,
                                             const LineContext& context);
  // How many of the snapshots show a list view.
  static int64_t listViewSnapshots(const std::vector<store::SnapshotRecord>& snapshots);
  // The lines without those whose text is a strict prefix of a longer line's text (an
  // earlier state of text being typed), in input order.
  static std::vector<IndexedLine> droppingEarlierStates(std::vector<IndexedLine> lines);
  // The lines without document-editor lines (snapshot ids in `editors`) that a later, longer
  // editor line retypes: at least max(characters − 4, 8) equal leading characters.
  static std::vector<IndexedLine> droppingTypedOver(std::vector<IndexedLine> lines,
                                                    const std::unordered_set<int64_t>& editors);
  // The number of equal leading characters of two texts.
  static size_t commonPrefix(std::string_view a, std::string_view b);
  // The trimmed form of a raw line, or none for a blank line.
  static std::optional<TrimmedRange> trimmedRange(std::string_view raw, int64_t base);
  // The body of the document a snapshot shows: a document editor's focused value, trimmed;
  // none otherwise or when it is empty.
  static std::optional<std::string> documentBody(const store::SnapshotRecord& snapshot);
  // Whether a line stands in a document body: no body, the body holds it verbatim, or a
  // body line of more than 7 characters begins it and is at most 3 characters shorter.
  static bool isInDocument(std::string_view line, const std::optional<std::string>& body);
  // Selections from labelled lines: sorted by number, adjacent lines (consecutive numbers,
  // one snapshot, one kind, within `maxSpanBytes` from the first line's offset) joined, a
  // selection's confidence its lowest line's.
  static std::vector<Selection> merge(std::vector<Labelled> entries, int64_t maxSpanBytes);
};

}  // namespace tavrel::memory
