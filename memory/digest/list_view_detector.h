// Whether a window shows a list of items (a mail inbox, a feed, a file browser, a table)
// rather than one item. Lines of a list are previews of other things, not statements of the
// person's own, so the line index drops them and follow-ups and work items are not taken
// from them.
//
// A window is a list view by its app (`listApps`), by the accessibility role of its focused
// element (`listRoles`), or by its web address (`isListURL`): the inbox, feed and overview
// pages of the mail, social, code and file services below, matched by host or a subdomain
// of it.
//
//   ListViewDetector::isListURL("https://mail.google.com/mail/u/0/#inbox")          // true
//   ListViewDetector::isListURL("https://mail.google.com/mail/u/0/#inbox/FMfcgz")   // false
//
// Pure; never fails.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "store/records/snapshot_records.h"

namespace tavrel::memory {

struct ListViewDetector {
  // Apps whose windows are lists (bundle identifiers).
  static const std::array<std::string_view, 1> listApps;
  // Accessibility roles of a focused element that is a list.
  static const std::array<std::string_view, 8> listRoles;

  // A web address's lower-case host (without a leading "www."), path (without trailing
  // slashes; "/" when empty) and fragment (before any "?", without trailing slashes).
  struct URLParts {
    std::string host;
    std::string path;
    std::string fragment;

    // The parts of `address`, or none when it does not parse or has no host.
    static std::optional<URLParts> of(std::string_view address);
  };

  // Whether `address` is a list page of a known service.
  static bool isListURL(std::string_view address);

  // Whether a snapshot shows a list view: its app, its focused role or its URL.
  static bool showsList(const store::SnapshotRecord& snapshot);
};

}  // namespace tavrel::memory
