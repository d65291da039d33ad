// The class of window a captured line came from: an AI assistant, a developer tool, the
// app's own windows, a system window, a media feed, a to-do list, a calendar, a conversation
// with other people, a call, the person's own notes, or any other page. The class decides
// whether a follow-up may be admitted from the window at all (and whether only with a
// deadline), the phrase that tells a model what kind of window a line came from, and the
// wire name under which the class is stored.
//
//   FollowupSource::of(snapshot)                              // conversation, for Mail
//   FollowupSource::of("com.apple.Safari", url, std::nullopt, SnapshotSource::ax)
//   FollowupSource::page.admission()                          // withDeadline
//
// Classification is a pure function of a snapshot's app bundle identifier, URL, domain and
// capture source over fixed tables of apps and sites, built once. Nothing here fails.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "store/records/snapshot_records.h"

namespace tavrel::memory {

class FollowupSource {
 public:
  enum Case {
    assistant,
    developer,
    tavrel,
    system,
    media,
    taskList,
    calendar,
    conversation,
    meeting,
    notes,
    page
  };

  // Under which condition follow-ups are admitted from a class.
  struct Admission {
    enum class Kind { none, any, withDeadline };
    Kind kind = Kind::any;
    // For none: the wire name of the refusal the admission reports.
    std::string reason;
    bool operator==(const Admission&) const = default;
  };

  using Set = std::unordered_set<std::string_view>;

  constexpr FollowupSource(Case c) : case_(c) {}  // NOLINT: cases convert
  constexpr operator Case() const { return case_; }

  static const std::array<FollowupSource, 11>& allCases();
  static std::optional<FollowupSource> fromRawValue(std::string_view wire);
  std::string_view rawValue() const;
  Admission admission() const;
  // True for the seven classes that admit no follow-up.
  bool refusesTasks() const;
  // What kind of window a line came from, for models ("a calendar").
  std::string_view windowDescription() const;

  static FollowupSource of(const store::SnapshotRecord& snapshot);
  static FollowupSource of(std::string_view bundleID, const std::optional<std::string>& url,
                           const std::optional<std::string>& domain, store::SnapshotSource source);
  // The class the address alone decides; none without a host.
  static std::optional<FollowupSource> ofAddress(const std::optional<std::string>& url,
                                                 const std::optional<std::string>& domain);
  // The host the host tables are matched against: the domain (lower-cased, trimmed), else
  // the URL's host, without a leading "www."; empty when there is none.
  static std::string hostOf(const std::optional<std::string>& url,
                            const std::optional<std::string>& domain);
  // Whether `host` or one of its parent domains is in `set`.
  static bool matches(std::string_view host, const Set& set);

  // The apps whose windows show a document the person is typing into.
  static const std::array<std::string_view, 6> documentEditors;

  static const Set& assistantApps();
  static const Set& assistantHosts();
  static const Set& developerApps();
  static const Set& developerHosts();
  static const Set& mailApps();
  static const Set& mailHosts();
  static const Set& meetingApps();
  static const Set& meetingHosts();
  static const Set& calendarApps();
  static const Set& calendarHosts();
  static const Set& taskListApps();
  static const Set& taskListHosts();
  static const Set& notesApps();
  static const Set& notesHosts();
  static const Set& systemApps();
  static const Set& mediaApps();
  static const Set& mediaHosts();

 private:
  Case case_;
};

}  // namespace tavrel::memory
