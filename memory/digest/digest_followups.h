// The follow-up records of a digest: what the digest model and the fact writer found, made
// ready to store.
//
// A digest's own follow-ups become records tied to the snapshot that shows them
// (`followupRecords`); the fact writer's task records take the due hint and counterpart of
// the digest follow-up they overlap most (`enrich`); then, in this order for every digest,
// the admission rules keep or refuse each record (`admit`), due dates are read
// (`withDeadlines`), counterparts are linked to resolved entities (`withCounterparts`) and
// records whose text the person refused before are dropped (`withoutRefused`). The live read
// runs `admit`, `withDeadlines` and `withoutRefused` on its own records.
//
// Text lengths are user-perceived characters. A record's text key is always `FactKey::make`
// of the follow-up text the model gave, even when the stored text becomes the whole line
// around it. Only `enrich` and `withoutRefused` read the store, and only they fail (with the
// store's error). Nothing here keeps state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memory/digest/digest_output.h"
#include "memory/digest/followup_rules.h"
#include "store/records/chronicle_records.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory::DigestFollowups {

// Records from digest follow-ups: each non-blank one that is no injection and whose quote a
// snapshot shows (`evidence`). Its text is the whole line around the quote when exactly one
// follow-up of `all` (else of `followups`) lies in that line, else the trimmed quote.
std::vector<store::FollowupRecord> followupRecords(
    const std::vector<DigestFollowup>& followups,
    const std::vector<store::SnapshotRecord>& snapshots, int64_t now,
    const std::optional<std::vector<DigestFollowup>>& all = std::nullopt);

// Fact-writer records completed from the digest: each takes the due hint (and, through the
// entity store, the counterpart) of the digest follow-up whose words overlap its own most
// (overlap |A∩B| / min(|A|,|B|) of at least 0.5, the earlier on a tie, limited to follow-ups
// seen in the record's snapshot or in none). Digest follow-ups no record took are appended
// as records of their own, made at `now` or else at the latest capture time.
std::vector<store::FollowupRecord> enrich(std::vector<store::FollowupRecord> records,
                                          const std::vector<DigestFollowup>& followups,
                                          const std::vector<store::SnapshotRecord>& snapshots,
                                          store::TavrelStore& store, std::optional<int64_t> now);

struct Admitted {
  std::vector<store::FollowupRecord> records;
  FollowupRefusals refusals;
};

// The records the admission rules keep, with refusals counted by reason. A record inside a
// messenger row first becomes the whole row when that row is longer than its text, within
// 400 bytes, and titles in at most 240 characters.
Admitted admit(const std::vector<store::FollowupRecord>& records,
               const store::SessionRecord& session,
               const std::vector<store::SnapshotRecord>& snapshots, const FollowupRules& rules);

// Due times read from each record's text (a row's body) and due hint, as written at its
// snapshot's capture time (else its creation). With both, the text's date wins when it is
// written out and the text does not hold the hint; the hint text is kept, or becomes the
// phrase read.
std::vector<store::FollowupRecord> withDeadlines(std::vector<store::FollowupRecord> records,
                                                 const FollowupRules& rules,
                                                 const std::map<int64_t, int64_t>& capturedAt);

// Records without a counterpart take the entity resolved under the normalised name of their
// digest follow-up's counterpart (matched by text key).
std::vector<store::FollowupRecord> withCounterparts(
    std::vector<store::FollowupRecord> records, const std::vector<DigestFollowup>& followups,
    const std::map<std::string, int64_t>& entityIDsByKey);

// The records neither of whose keys (text key, key of the text) the person refused.
std::vector<store::FollowupRecord> withoutRefused(std::vector<store::FollowupRecord> records,
                                                  store::TavrelStore& store);

// The id of the first snapshot whose text holds the quote (ignoring case), else the first
// holding its first max(24, length / 2) characters when those are at least 12; none when
// none does or that snapshot has no id.
std::optional<int64_t> evidence(std::string_view quote,
                                const std::vector<store::SnapshotRecord>& snapshots);

// Whether the snapshot's text shows the quote by the rule of `evidence`: whole, or through
// its prefix, ignoring case. The admission's test of whether a text was seen on screen.
bool shows(std::string_view quote, const store::SnapshotRecord& snapshot);

// The "\n"-delimited line of `text` around the quote's first occurrence (ignoring case),
// trimmed of blanks, when it is longer than the quote; none for an empty quote or one that
// holds a line break.
std::optional<std::string> containingLine(std::string_view quote, std::string_view text);

// The lowercased words of at least 2 characters, split at everything that is neither a
// letter nor a number.
std::set<std::string> words(std::string_view text);

}  // namespace tavrel::memory::DigestFollowups
