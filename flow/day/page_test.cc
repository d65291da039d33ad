#include "flow/day/page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "flow/day/document.h"
#include "tests/test_paths.h"

namespace tavrel::flow {
namespace {

using namespace FlowDayPicture;

constexpr int64_t kPageDay = 1774738800000;  // 2026-03-29 00:00 in Berlin (a 23-hour day)
constexpr int64_t kPageNow = kPageDay + 10 * 3600000;

store::TimeLedgerRecord pageLedgerRow(int64_t from, int64_t to, std::string app,
                                      std::string title) {
  store::TimeLedgerRecord r;
  r.startedAt = from;
  r.endedAt = to;
  r.appBundleID = std::move(app);
  r.appName = "App";
  r.windowTitle = std::move(title);
  return r;
}

// A day whose captured texts hold markup, a comment opener and a marker of the template.
Input hostileDay() {
  Input input;
  input.zoneID = "Europe/Berlin";
  platform::ZoneDays berlin(input.zoneID);
  input.day = FlowDay::containing(kPageDay, berlin);
  input.now = kPageNow;
  input.build = "1.2 (test)";
  FlowLane lane;
  lane.id = 7;
  lane.title = "<b>x</b>";
  lane.kind = FlowLaneKind::agent;
  lane.anchor.app = "com.term";
  lane.createdAt = kPageNow - 3600000;
  lane.pending = FlowPending::turnEnded;
  lane.pendingSince = kPageNow - 5000;
  input.lanes = {lane};
  input.ranked = {{1, lane, FlowRankReason::waiting}};
  input.sessionID = 11;
  input.observations = {
      {1, 7, 0, FlowField::run, "idle", "running", kPageNow - 600000, 4, "hook:UserPromptSubmit"},
      {2, 7, 0, FlowField::run, "running", "finished", kPageNow - 7000, 5, "hook:Stop"}};
  input.ledger = {
      pageLedgerRow(kPageNow - 1200000, kPageNow - 900000, "com.web",
                    "<img src=\"http://127.0.0.1:9/b\">"),
      pageLedgerRow(kPageNow - 900000, kPageNow - 300000, "com.web", "<!--<script>"),
      pageLedgerRow(kPageNow - 300000, kPageNow - 1000, "com.web", "a __SOURCE__ b __DATA__ c")};
  input.blocks = {{"Standup & <retro>", kPageNow - 1800000, kPageNow - 1200000}};
  return input;
}

std::string pageBetween(const std::string& text, std::string_view open, std::string_view close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const size_t b = text.find(close, a + open.size());
  if (b == std::string::npos) return {};
  return text.substr(a + open.size(), b - a - open.size());
}

TEST(FlowDayPage, TemplateHoldsEachMarkerOnceAndTheScriptInline) {
  const std::string& t = pageTemplate();
  for (std::string_view marker :
       {"__TITLE__", "__VIS_CSS__", "__VIS_JS__", "__DATA__", "__SOURCE__"}) {
    const size_t at = t.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    EXPECT_EQ(t.find(marker, at + 1), std::string::npos) << marker;
  }
  EXPECT_EQ(t.find("page_script.js\""), std::string::npos);
  EXPECT_NE(t.find("getElementById('flow-data')"), std::string::npos);
  // The script cannot end its own element early.
  EXPECT_EQ(std::string(pageScriptResource()).find("</script"), std::string::npos);
  EXPECT_EQ(t.rfind("</script>\n</body>\n</html>\n"), t.size() - 26);
}

TEST(FlowDayPage, MarkersFilledInOnePass) {
  const Input input = hostileDay();
  const std::string html = page(input, std::nullopt, {"https://cdn.test/npm/", "cdn"});
  // The title holding marker names keeps them as written in the data; filling one marker
  // after another would have put the source line and the data text in their place.
  const std::string data = pageBetween(html, "id=\"flow-data\">", "</script>");
  EXPECT_NE(data.find("a __SOURCE__ b __DATA__ c"), std::string::npos);
  EXPECT_EQ(data, documentText(document(input, build(input))));
  EXPECT_EQ(html.find("__TITLE__"), std::string::npos);
  EXPECT_EQ(html.find("__VIS_JS__"), std::string::npos);
  EXPECT_NE(html.find("<footer id=\"foot\" data-source=\"vis-timeline 7.7.3 с cdn (нет сети — нет "
                      "картинки)\"></footer>"),
            std::string::npos);
}

TEST(FlowDayPage, CapturedTextCannotEndOrOpenAnElement) {
  const std::string html = page(hostileDay(), std::nullopt, {});
  const std::string data = pageBetween(html, "id=\"flow-data\">", "</script>");
  // The data element ends where the page ends it, and holds no "<", ">" or "&" at all.
  EXPECT_EQ(data.find_first_of("<>&"), std::string::npos);
  EXPECT_NE(data.find("\\u003c!--\\u003cscript\\u003e"), std::string::npos);
  EXPECT_NE(data.find("\\u003cb\\u003ex\\u003c\\/b\\u003e"), std::string::npos);
  EXPECT_EQ(html.find("<!--"), std::string::npos);
  EXPECT_EQ(json::parse(data).find("lanes")->asArray()[0].find("title")->asString(), "<b>x</b>");
}

TEST(FlowDayPage, TitleAndLibraryParts) {
  Input input = hostileDay();
  input.day.key = "2026-<03>&\"";
  const std::string linked = page(input, std::nullopt, {"https://cdn.test/npm/", "cdn"});
  EXPECT_NE(linked.find("<title>Flow · 2026-&lt;03&gt;&amp;&quot;</title>"), std::string::npos);
  EXPECT_NE(linked.find("<link rel=\"stylesheet\" "
                        "href=\"https://cdn.test/npm/vis-timeline@7.7.3/styles/"
                        "vis-timeline-graph2d.min.css\">"),
            std::string::npos);
  EXPECT_NE(linked.find("<script src=\"https://cdn.test/npm/vis-timeline@7.7.3/standalone/umd/"
                        "vis-timeline-graph2d.min.js\"></script>"),
            std::string::npos);

  const std::string bundled = page(input, Assets{"var vis = 1;", ".vis{}"}, {});
  EXPECT_NE(bundled.find("<style>.vis{}</style>"), std::string::npos);
  EXPECT_NE(bundled.find("<script>var vis = 1;</script>"), std::string::npos);
  EXPECT_NE(bundled.find("data-source=\"vis-timeline 7.7.3, в бандле\""), std::string::npos);
  EXPECT_EQ(bundled.find("vis-timeline@"), std::string::npos);
  EXPECT_EQ(render(input, Assets{"var vis = 1;", ".vis{}"}, {}), bundled);
}

// Golden pages, with and without the library inlined; the page script's tests read them.
// TAVREL_UPDATE_GOLDEN=1 rewrites them from this build.
TEST(FlowDayPage, GoldenPages) {
  const Input input = hostileDay();
  const std::vector<std::pair<std::string, std::string>> pages{
      {"page_linked.html", page(input, std::nullopt, {"https://cdn.test/npm/", "cdn"})},
      {"page_bundled.html",
       page(input, Assets{"/* the timeline library */", "/* its sheet */"}, {})}};
  for (const auto& [name, html] : pages) {
    const std::string path = std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/flow/day/" + name;
    if (std::getenv("TAVREL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << html;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(html, golden.str()) << name;
  }
}

}  // namespace
}  // namespace tavrel::flow
