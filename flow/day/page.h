// The day picture page: one self-contained HTML document that shows a built day picture as
// an interactive timeline (a "hands" track of what was in front, one track per lane, the
// calendar), a sidebar of what is in front, what runs or waits and the ranked queue, the
// numbers, what the picture cannot show, and a table of the day's lanes.
//
// The page is a fixed template (page_template.html, compiled in as UTF-8 text) that ends
// with the page's own script (page_script.js). Five markers change from page to page:
// "__TITLE__", "__VIS_CSS__", "__VIS_JS__", "__DATA__" and "__SOURCE__". They are filled in
// one pass over the template, so a marker's text that turns up inside a filled value (a
// window title holding "__SOURCE__") stays as written.
//
// The timeline library (vis-timeline, standalone build) is either inlined from `Assets` or
// linked from a package CDN whose base URL and short name the caller sets.
//
//   std::string html = FlowDayPicture::page(input, assets, cdn);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "flow/day/picture.h"

namespace tavrel::flow::FlowDayPicture {

inline constexpr std::string_view visTimelineVersion = "7.7.3";

// The timeline library's files.
struct Assets {
  std::string js{};
  std::string css{};
  bool operator==(const Assets&) const = default;
};

// The package CDN the page links the library from when it has no assets: `base` is an
// HTTPS prefix under which "vis-timeline@<version>/…" is served (ending in "/"), `name` the
// short name the page's footer shows. An empty base links the files beside the page.
struct Cdn {
  std::string base{};
  std::string name{};
};

// The page for a gathered day: builds the picture and its data document and fills the
// template. Never fails.
std::string page(const Input& input, const std::optional<Assets>& assets, const Cdn& cdn = {});
// The page of a picture already built from `input` (`build(input)`).
std::string page(const Input& input, const Picture& picture, const std::optional<Assets>& assets,
                 const Cdn& cdn = {});
// The same as `page`.
std::string render(const Input& input, const std::optional<Assets>& assets, const Cdn& cdn = {});

// The template with the page script in place; its five markers unfilled.
const std::string& pageTemplate();
// "&", "<", ">" and the double quote as character references.
std::string htmlEscaped(std::string_view text);

// The compiled-in files (page_template.html, page_script.js).
std::string_view pageTemplateResource();
std::string_view pageScriptResource();

}  // namespace tavrel::flow::FlowDayPicture
