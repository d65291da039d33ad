// The list kit on a whole list document of 1,000 full items (evidence, asks, things,
// obligations, merged obligations with their acts, words, a zuzud line), with text drawn
// from the machine's own documentation (the licence texts and package copyright files under
// /usr/share), long lines included, as captured screens give them.
//
//   ListKit/DecodeAndWrite   decode<TavrelList>(text) then jsonText(): the kit's whole road
//   ListKit/Decode, /Write   the two halves
//   ListKit/Read             reading the records from an already parsed value
//   PyJSON/ParseAndDump      PyJSON::parse(text) then jdump() of the same text: the floor the
//                            kit stands on (the kit adds its reading and its writing)
//
//   build/<dir>/bench/bench-list-kit --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true
//   python3 bench/list_kit_bench.py      # CPython's json.loads + json.dumps on the same text
//
// The document text is saved to $TAVREL_LISTKIT_BENCH_FILE (default
// /tmp/tavrel-listkit-bench.json) for the Python script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/py_json.h"
#include "platform/text.h"
#include "list-kit/act_response.h"
#include "list-kit/tavrel_list.h"

namespace {

using tavrel::engine::PyJSON;
using namespace tavrel::listkit;
using A = ActAction;

bool validUTF8Line(const std::string& s) { return tavrel::platform::isWellFormedUTF8(s); }

// Lines of real prose: every licence text, then the copyright files of the installed
// packages, in name order, so a machine gives the same text on every run.
std::vector<std::string> proseLines() {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"/usr/share/common-licenses"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) files.push_back(e.path());
  }
  std::vector<std::filesystem::path> copyrights;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/doc", ec)) {
    auto p = e.path() / "copyright";
    if (std::filesystem::is_regular_file(p, ec)) copyrights.push_back(p);
  }
  std::sort(files.begin(), files.end());
  std::sort(copyrights.begin(), copyrights.end());
  files.insert(files.end(), copyrights.begin(), copyrights.end());
  std::vector<std::string> lines;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      auto b = line.find_first_not_of(" \t");
      if (b == std::string::npos || line.size() - b < 12 || !validUTF8Line(line)) continue;
      lines.push_back(line.substr(b));
    }
    if (lines.size() > 60000) break;
  }
  if (lines.empty()) lines.push_back("Review the draft and send it back before the call.");
  return lines;
}

class Prose {
 public:
  Prose() : lines_(proseLines()) {}
  std::string line() { return lines_[next_++ % lines_.size()]; }
  std::string title() {
    std::string s = line();
    if (s.size() > 90) s.resize(s.rfind(' ', 90) == std::string::npos ? 90 : s.rfind(' ', 90));
    return s;
  }
  // Several lines joined, as a paragraph captured from a screen.
  std::string paragraph(int n) {
    std::string s = line();
    for (int i = 1; i < n; ++i) s += " " + line();
    return s;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

list::Due due(double t) { return {t, "2026-01-05T14:00:00+01:00", "Mon 5 Jan", "today"}; }

list::Item item(Prose& p, int64_t i) {
  const double t0 = 1767600000.0 + static_cast<double>(i) * 37.5;
  list::Item it;
  it.id = 100000 + i;
  it.key = "ob:mail:" + std::to_string(880000 + i);
  it.rank = i + 1;
  it.title = p.title();
  it.context = p.title();
  if (i % 3 == 0) it.contextNote = p.line();
  it.band = i % 4 == 0 ? list::Band::high : list::Band::middle;
  it.isNew = i % 7 == 0;
  it.kind = list::Kind::obligation;
  it.obKind = list::ObKind::askedOfMe;
  it.with = "Anna Kowalska, Piotr Nowak";
  it.counterparty = "Anna Kowalska";
  it.where = "Mail";
  it.project = "Lisbon office";
  it.due = due(t0 + 14400);
  it.state = "open";
  it.marks = {list::Mark::waits};
  it.group = list::Group::main;
  it.order.score = 3.25 - static_cast<double>(i) / 1000.0;
  it.order.why = p.title();
  it.order.contrib = {{"due", 1.5}, {"person", 1.0}, {"repeat", 0.75}, {"recent", 0.1 * (i % 9)}};
  it.order.moved = i % 5 == 0;
  for (int k = 0; k < 4; ++k) it.evidence.push_back(p.paragraph(1 + k));
  for (int k = 0; k < 2; ++k) {
    it.asks.push_back({700000 + i * 2 + k, list::AskKind::question, p.line(), t0 + k});
  }
  for (int k = 0; k < 3; ++k) {
    list::Thing th;
    th.key = "file:/Users/me/Documents/" + std::to_string(i) + "-" + std::to_string(k) + ".pdf";
    th.kind = "file";
    th.title = p.title();
    th.url = "https://docs.example.com/d/" + std::to_string(i * 3 + k) + "/edit#heading=h.x1";
    th.app = "Finder";
    it.things.push_back(std::move(th));
  }
  for (int k = 0; k < 2; ++k) {
    list::Obligation ob;
    ob.id = 900000 + i * 2 + k;
    ob.kind = "asked_of_me";
    ob.band = "high";
    ob.with = "Anna Kowalska";
    ob.thingKey = it.things[0].key;
    ob.text = p.line();
    ob.openedT = t0 - 3600;
    ob.moments = {"20260105-091200-00001", "20260105-091530-00002", "20260105-093012-00003"};
    ob.state = "open";
    it.obligations.push_back(std::move(ob));
  }
  it.firstT = t0 - 7200;
  it.touchT = t0;
  it.source.kind = list::SourceKind::record;
  it.source.app = "Mail";
  it.source.recordKey = "mail:" + std::to_string(880000 + i);
  it.time = {540 + i, 1260 + 3 * i};
  for (int k = 0; k < 2; ++k) {
    const int64_t ob = 950000 + i * 2 + k;
    it.merged.push_back({ob, it.id, p.line(), A::Unmerge{it.id, ob}});
  }
  if (i % 5 == 0) {
    it.back = list::Back{31 + i, "done", t0 - 600, p.line(), A::Undo{31 + i}, A::Done{it.id}};
  }
  it.words.push_back({40 + i, "start", t0 - 300, A::Undo{40 + i}});
  it.words.push_back({std::nullopt, "move", t0 - 200, A::Move{it.id, it.id - 1}});
  list::ZuzudLine z;
  z.rowKind = list::RowKind::task;
  z.why = p.line();
  z.closesWhen = p.title();
  z.anchor = list::Anchor{t0 + 14400, t0 + 16200};
  for (int k = 0; k < 3; ++k) z.pieces.push_back({k + 1, p.title(), k == 0 ? "done" : "listed"});
  z.waitingOn = "Anna Kowalska";
  z.pointerURL = "message://%3C" + std::to_string(880000 + i) + "@mail.example.com%3E";
  z.calendarKey = "cal:" + std::to_string(i);
  it.zuzud = std::move(z);
  return it;
}

const std::string& documentText() {
  static const std::string text = [] {
    Prose p;
    TavrelList list;
    list.schema = "tavrel.list/1";
    list.t = 1767603600.0;
    list.at = "2026-01-05T10:00:00+01:00";
    list.rev = 18421;
    list.mode = list::Mode::focused;
    list.rightNow = list::RightNow{100000, list::Reason::onIt, p.line(), 1767602400.0, {}};
    for (int64_t i = 0; i < 1000; ++i) list.items.push_back(item(p, i));
    list.counts = {1000, 250, 750, 0, 0, 12, 4, 2};
    list.digest = "9f2c4d0b6a1e8f37c5d2b9a04e6f1c3d8b7a5e2f0c9d4b6a1e3f5c7d9b0a2e4f";
    std::string out = jsonText(list);
    const char* path = std::getenv("TAVREL_LISTKIT_BENCH_FILE");
    std::ofstream(path ? path : "/tmp/tavrel-listkit-bench.json", std::ios::binary) << out;
    return out;
  }();
  return text;
}

void ListKitDecodeAndWrite(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    TavrelList list = decode<TavrelList>(text);
    std::string out = jsonText(list);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void ListKitDecode(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    TavrelList list = decode<TavrelList>(text);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void ListKitRead(benchmark::State& state) {
  const PyJSON value = PyJSON::parse(documentText());
  for (auto _ : state) {
    TavrelList list = TavrelList::fromJSON(value);
    benchmark::DoNotOptimize(list.items.data());
  }
}

void ListKitWrite(benchmark::State& state) {
  const TavrelList list = decode<TavrelList>(documentText());
  for (auto _ : state) {
    std::string out = jsonText(list);
    benchmark::DoNotOptimize(out.data());
  }
}

void PyJSONParseAndDump(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    PyJSON value = PyJSON::parse(text);
    std::string out = value.jdump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void PyJSONParse(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    PyJSON value = PyJSON::parse(text);
    benchmark::DoNotOptimize(&value);
  }
}

void PyJSONDump(benchmark::State& state) {
  const PyJSON value = PyJSON::parse(documentText());
  for (auto _ : state) {
    std::string out = value.jdump();
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(ListKitDecodeAndWrite)->Name("ListKit/DecodeAndWrite")->Unit(benchmark::kMillisecond);
BENCHMARK(ListKitDecode)->Name("ListKit/Decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ListKitRead)->Name("ListKit/Read")->Unit(benchmark::kMillisecond);
BENCHMARK(ListKitWrite)->Name("ListKit/Write")->Unit(benchmark::kMillisecond);
BENCHMARK(PyJSONParseAndDump)->Name("PyJSON/ParseAndDump")->Unit(benchmark::kMillisecond);
BENCHMARK(PyJSONParse)->Name("PyJSON/Parse")->Unit(benchmark::kMillisecond);
BENCHMARK(PyJSONDump)->Name("PyJSON/Dump")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
