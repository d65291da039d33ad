// Page assembly: the picture, its data document as embedded text, the library parts, the
// escaped title and source line, then one pass over the template that fills the markers.
#include "flow/day/page.h"

#include <array>
#include <utility>

#include "flow/day/document.h"

namespace tavrel::flow::FlowDayPicture {

namespace {

// The template's line that names the page script beside it; compiled pages hold the
// script itself in its place.
constexpr std::string_view kScriptLink = "<script src=\"page_script.js\"></script>";

}  // namespace

const std::string& pageTemplate() {
  static const std::string text = [] {
    std::string t(pageTemplateResource());
    const size_t at = t.find(kScriptLink);
    if (at != std::string::npos) {
      t.replace(at, kScriptLink.size(),
                "<script>\n" + std::string(pageScriptResource()) + "</script>");
    }
    return t;
  }();
  return text;
}

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string page(const Input& input, const std::optional<Assets>& assets, const Cdn& cdn) {
  return page(input, build(input), assets, cdn);
}

std::string page(const Input& input, const Picture& picture, const std::optional<Assets>& assets,
                 const Cdn& cdn) {
  const std::string data = documentText(document(input, picture));
  const std::string version(visTimelineVersion);

  std::string css, js, source;
  if (assets) {
    css = "<style>" + assets->css + "</style>";
    js = "<script>" + assets->js + "</script>";
    source = "vis-timeline " + version + ", в бандле";
  } else {
    const std::string root = htmlEscaped(cdn.base) + "vis-timeline@" + version;
    css = "<link rel=\"stylesheet\" href=\"" + root + "/styles/vis-timeline-graph2d.min.css\">";
    js = "<script src=\"" + root + "/standalone/umd/vis-timeline-graph2d.min.js\"></script>";
    source = "vis-timeline " + version + " с " + cdn.name + " (нет сети — нет картинки)";
  }
  const std::array<std::pair<std::string_view, std::string>, 5> fills{{
      {"__TITLE__", htmlEscaped("Flow · " + input.day.key)},
      {"__VIS_CSS__", std::move(css)},
      {"__VIS_JS__", std::move(js)},
      {"__DATA__", data},
      {"__SOURCE__", htmlEscaped(source)},
  }};

  // One pass: the text between markers is copied, each marker is replaced by its value, and
  // the values are never scanned again.
  const std::string& t = pageTemplate();
  std::string out;
  size_t size = t.size();
  for (const auto& fill : fills) size += fill.second.size();
  out.reserve(size);
  size_t pos = 0;
  while (pos < t.size()) {
    const size_t at = t.find("__", pos);
    if (at == std::string::npos) break;
    bool filled = false;
    for (const auto& [marker, value] : fills) {
      if (t.compare(at, marker.size(), marker) == 0) {
        out.append(t, pos, at - pos);
        out += value;
        pos = at + marker.size();
        filled = true;
        break;
      }
    }
    if (!filled) {
      out.append(t, pos, at + 1 - pos);
      pos = at + 1;
    }
  }
  out.append(t, pos, std::string::npos);
  return out;
}

std::string render(const Input& input, const std::optional<Assets>& assets, const Cdn& cdn) {
  return page(input, assets, cdn);
}

}  // namespace tavrel::flow::FlowDayPicture
