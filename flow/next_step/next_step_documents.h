// Document references in free text: the path on the Mac, web link or bare file name that an
// AI agent's final message hands the person. `FlowDocuments` finds them, names the app a
// reference opens in, and shortens one for a one-line display. The turn-end next step and
// the session's task list word their steps with these.
//
//   FlowDocuments::find("See notes.md (draft) and ~/Work/plan.pdf.")
//       // {"notes.md", "~/Work/plan.pdf"}
//   FlowDocuments::app("https://acme.slack.com/archives/1")   // "Slack"
//   FlowDocuments::app("~/Work/plan.pdf")                     // "Finder"
//   FlowDocuments::shortForm("https://www.github.com/a/b")    // "github.com/a/b"
//
// Paths are recognised by the prefixes "~/", "/Users/" and "/Volumes/" only: these are the
// places the person's documents live on the machines the product serves.
//
// Lengths are user-perceived characters. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::flow::FlowDocuments {

// The most references `find` returns.
inline constexpr size_t limit = 5;

// The references of `text`, in order of first appearance, without repeats, at most `limit`:
// tokens between white space and ()`"',<>«»[] with trailing ".:;!?" removed, of 4 to 300
// characters, that begin with a path prefix or "http://" / "https://", or are whole file
// names with a known extension (case-sensitive).
std::vector<std::string> find(std::string_view text);
// The app a reference opens in: "Finder" for anything without a host; a known service's
// name for its domain or a subdomain of it; otherwise the host's second-to-last label with
// its first character in upper case.
std::string app(std::string_view reference);
// A link's host (without a leading "www.") and its path (cut to 18 characters with "…") when
// the path has two or more characters; any other reference itself up to 48 characters, else
// "…" and its last 44 characters.
std::string shortForm(std::string_view reference);

}  // namespace tavrel::flow::FlowDocuments
