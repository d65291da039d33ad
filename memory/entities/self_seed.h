// Making the memory know who the person is. From the names a caller knows (the account's full
// name, short name and address, and the name and address of the person's git configuration)
// `SelfSeed::run` makes sure that exactly one person entity is marked as the self, that the
// person's names and usable addresses are its aliases, and that the identity profile holds
// locked, confirmed facts stating the name and each address in fixed sentences:
//
//   Your name is Ann Example (you also go by ann, Annie)
//   Your e-mail address is ann@example.com
//
// Earlier seed sentences that no longer fit are replaced, so a changed name updates the
// profile instead of adding a second name fact; a run with unchanged names writes nothing.
//
//   SelfSeed::Sources sources{.fullName = "Ann Example", .accountEmail = "ann@example.com"};
//   SelfSeed::Outcome o = SelfSeed::run(store, sources, now);
//
// Lengths count user-perceived characters. Every store operation is its own transaction: a
// store error ends the run, keeping what was written. No state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::memory::SelfSeed {

struct Sources {
  std::optional<std::string> fullName{};
  std::optional<std::string> shortName{};
  std::optional<std::string> accountEmail{};
  std::optional<std::string> gitName{};
  std::optional<std::string> gitEmail{};
  bool operator==(const Sources&) const = default;

  // The first of full name, git name, the account address's local part and short name that
  // has at least 2 characters trimmed, trimmed; none without one.
  std::optional<std::string> canonicalName() const;
  // Full name, git name, short name, the usable addresses and their local parts, trimmed;
  // those under 2 characters or without a key left out, and of one key only the first.
  std::vector<std::string> surfaces() const;
};

struct Outcome {
  std::optional<int64_t> entityID{};  // none when the sources hold no usable name
  bool created = false;
  int64_t factsWritten = 0;
  int64_t factsReplaced = 0;
  bool operator==(const Outcome&) const = default;
};

// One stored seed sentence read back: a name line (canonical name and aliases) or an e-mail
// line (addresses).
struct SeedLine {
  bool isName = false;
  std::string canonical{};
  std::vector<std::string> aliases{};
  std::vector<std::string> addresses{};
  bool operator==(const SeedLine&) const = default;
};

// Finds or creates the self entity, adds the surfaces as its aliases and writes the seed
// facts. Touches nothing when the sources hold no usable name.
Outcome run(store::TavrelStore& store, const Sources& sources, int64_t now);
// Writes the name and e-mail facts of the self `entityID` and deletes earlier seed facts of
// the self that no longer fit, counting into `outcome`.
void writeFacts(store::TavrelStore& store, int64_t entityID, const std::string& canonical,
                const std::vector<std::string>& surfaces, int64_t now, Outcome& outcome);

// Holds "@" and, lower-cased, neither "noreply" nor "no-reply".
bool isUsable(std::string_view email);
// The text before the first "@" of a usable address when it has at least 3 characters, no
// "+" and does not start with a numeric character; case kept.
std::optional<std::string> localPart(std::string_view email);
// "Your name is <canonical>", with " (you also go by <aliases joined by ", ">)" when any.
std::string nameSentence(const std::string& canonical, const std::vector<std::string>& aliases);
// The seed sentence read back, none for any other text.
std::optional<SeedLine> parseSeedLine(std::string_view text);
// The `name` and `email` of the "[user]" section of a git configuration's text (a later line
// wins); quotes, escapes, comments and includes are not interpreted.
std::pair<std::optional<std::string>, std::optional<std::string>> parseGitConfig(
    std::string_view text);

}  // namespace tavrel::memory::SelfSeed
