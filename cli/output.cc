#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/text.h"

namespace tavrel::cli {
namespace {

std::string padRight(const std::string& s, size_t width) {
  size_t len = platform::graphemeCount(s);
  return len >= width ? s : s + std::string(width - len, ' ');
}

}  // namespace

std::vector<std::string> Table::render() const {
  std::vector<std::string> out;
  if (rows.empty()) return out;
  std::vector<size_t> widths;
  widths.reserve(headers.size());
  for (const auto& h : headers) widths.push_back(platform::graphemeCount(h));
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.cells.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], platform::graphemeCount(row.cells[i]));
    }
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string s;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) s += "  ";
      bool last = i + 1 == cells.size();
      s += last || i >= widths.size() ? cells[i] : padRight(cells[i], widths[i]);
    }
    return s;
  };
  out.push_back(line(headers));
  for (const auto& row : rows) {
    out.push_back(line(row.cells));
    if (row.detail && !row.detail->empty()) {
      size_t start = 0;
      for (;;) {
        size_t nl = row.detail->find('\n', start);
        std::string piece =
            row.detail->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // A CRLF pair is one character and does not split; a trailing CR stays with it.
        out.push_back("    " + piece);
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      out.emplace_back();
    }
  }
  return out;
}

std::vector<std::string> renderFields(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> out;
  size_t width = 0;
  for (const auto& [label, value] : fields) width = std::max(width, platform::graphemeCount(label));
  for (const auto& [label, value] : fields)
    out.push_back("  " + padRight(label, width) + "  " + value);
  return out;
}

namespace Out {

void lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) {
    all += l;
    all += '\n';
  }
  platform::writeAll(STDOUT_FILENO, all);
}

void text(const std::string& text) { platform::writeAll(STDOUT_FILENO, text + "\n"); }

void json(const json::Value& value) {
  std::string doc = json::write(value, json::WriteOptions::prettySorted());
  doc += '\n';
  platform::writeAll(STDOUT_FILENO, doc);
}

void error(const std::string& message) { platform::writeAll(STDERR_FILENO, message + "\n"); }

void jsonError(const std::string& message) {
  try {
    json::Value v = json::Object{{"error", json::Value(message)}};
    error(json::write(v, json::WriteOptions::prettySorted()));
  } catch (...) {
    error(message);
  }
}

}  // namespace Out

}  // namespace tavrel::cli
