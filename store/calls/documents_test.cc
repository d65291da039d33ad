// Documents and notification senders on migrated databases on real files.
#include "store/calls/documents.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/calls/calls_test_support.h"
#include "store/calls/notify_senders.h"

namespace tavrel::store {
namespace {

using namespace callstest;

int64_t addDocument(TavrelStore& store, const std::string& title, int64_t at,
                    const std::string& format = "pdf", const std::string& path = "") {
  const std::string p = path.empty() ? "/home/u/Documents/" + title : path;
  return recordDocument(store, DocumentRecord::make(999, at, title, format, p, "~" + p.substr(7),
                                                    10, DocumentSource::task));
}

std::vector<std::string> titles(const std::vector<DocumentRecord>& docs) {
  std::vector<std::string> out;
  for (const DocumentRecord& d : docs) out.push_back(d.title);
  return out;
}

const PathExists kAll = [](const std::string&) { return true; };

TEST(Documents, SearchMatchesPercentUnderscoreAndBackslashLiterally) {
  FileStore store;
  addDocument(*store, "Growth 100% plan", 1);
  addDocument(*store, "Growth 1000 plan", 2);
  addDocument(*store, "snake_case notes", 3);
  addDocument(*store, "snakeXcase notes", 4);
  addDocument(*store, "back\\slash", 5);
  addDocument(*store, "backslash", 6);
  addDocument(*store, "Quarterly", 7, "pdf", "/home/u/Reports/100%/q.pdf");
  struct Case {
    const char* search;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"0%", {"Quarterly", "Growth 100% plan"}},  // the display path counts too
      {"e_c", {"snake_case notes"}},
      {"k\\s", {"back\\slash"}},
      {" \t GROWTH  ", {"Growth 1000 plan", "Growth 100% plan"}},  // ASCII case ignored
      {"   ",
       {"Quarterly", "backslash", "back\\slash", "snakeXcase notes", "snake_case notes",
        "Growth 1000 plan", "Growth 100% plan"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(documents(*store, 50, {.search = c.search}, kAll)), c.want) << c.search;
  }
  // A text too long for SQLite's LIKE patterns matches nothing, as in the other searches.
  EXPECT_TRUE(documents(*store, 50, {.search = std::string(50'000, 'g')}, kAll).empty());
}

TEST(Documents, FiltersLimitsAndTheExistenceOverFetch) {
  FileStore store;
  EXPECT_EQ(documentCount(*store), 0);
  EXPECT_TRUE(documentFormatCounts(*store).empty());
  for (int i = 0; i < 45; ++i) addDocument(*store, "d" + std::to_string(i), 100 + i);
  addDocument(*store, "upper", 50, "PDF");
  addDocument(*store, "sheet", 60, "xlsx");

  EXPECT_EQ(titles(documents(*store, 0, {}, kAll)), std::vector<std::string>{"d44"});
  EXPECT_EQ(documents(*store, -4, {}, kAll).size(), 1u);
  EXPECT_EQ(documents(*store, 100, {.format = "PDF"}, kAll).size(), 45u);  // lower-cased
  EXPECT_EQ(titles(documents(*store, 100, {.format = "XLSX"}, kAll)),
            std::vector<std::string>{"sheet"});
  EXPECT_EQ(documents(*store, 100, {.since = 140}, kAll).size(), 5u);  // 140 itself included

  // 35 of the 40 newest are gone: the 5 that exist come back, older existing rows do not.
  int asked = 0;
  const PathExists someExist = [&](const std::string& path) {
    ++asked;
    const int n = std::stoi(path.substr(path.rfind('d') + 1));
    return n >= 40 || n < 5;
  };
  EXPECT_EQ(titles(documents(*store, 10, {.onlyExisting = true}, someExist)),
            (std::vector<std::string>{"d44", "d43", "d42", "d41", "d40"}));
  EXPECT_EQ(asked, 40);

  EXPECT_EQ(documentFormatCounts(*store),
            (std::vector<std::pair<std::string, int64_t>>{{"pdf", 45}, {"PDF", 1}, {"xlsx", 1}}));
  EXPECT_EQ(documentCount(*store), 47);
}

TEST(Documents, ForgettingAndPruning) {
  FileStore store;
  const int64_t a = addDocument(*store, "a", 1);
  const int64_t b = addDocument(*store, "b", 2);
  addDocument(*store, "c", 3);
  EXPECT_NE(a, 999);  // the record's id is ignored
  EXPECT_EQ(exportDocuments(*store).at(0).sourceValue(), DocumentSource::task);
  DocumentRecord odd;
  odd.source = "";
  EXPECT_EQ(odd.sourceValue(), DocumentSource::assistant);

  EXPECT_EQ(forgetMissingDocuments(*store, kAll), 0);
  // "b" is gone on disk and deleted by someone else before the delete: still counted.
  const PathExists noB = [&](const std::string& path) {
    if (path.ends_with("/b")) exec(*store, "DELETE FROM documents WHERE id = ?", {b});
    return !path.ends_with("/a") && !path.ends_with("/b");
  };
  EXPECT_EQ(forgetMissingDocuments(*store, noB), 2);
  EXPECT_EQ(titles(exportDocuments(*store)), std::vector<std::string>{"c"});
  EXPECT_FALSE(forgetDocument(*store, a));
  EXPECT_EQ(pruneDocuments(*store, 3), 0);
  EXPECT_EQ(pruneDocuments(*store, 4), 1);
  EXPECT_EQ(documentCount(*store), 0);
}

TEST(NotifySenders, RequestsCountAgainstTheSwitch) {
  FileStore store;
  NotifySenderRecord first = notifySenderAsked(*store, "claude", 100);
  EXPECT_EQ(first, (NotifySenderRecord{.sender = "claude",
                                       .allowed = true,
                                       .firstSeenAt = 100,
                                       .lastSeenAt = 100,
                                       .sentCount = 1}));
  NotifySenderRecord second = notifySenderAsked(*store, "claude", 200);
  EXPECT_EQ(second.sentCount, 2);
  EXPECT_EQ(second.firstSeenAt, 100);
  EXPECT_EQ(second.lastSeenAt, 200);

  setNotifySenderAllowed(*store, "claude", false, 999);
  NotifySenderRecord blocked = notifySenderAsked(*store, "claude", 300);
  EXPECT_FALSE(blocked.allowed);
  EXPECT_EQ(blocked.sentCount, 2);
  EXPECT_EQ(blocked.blockedCount, 1);
  setNotifySenderAllowed(*store, "claude", true, 999);
  EXPECT_EQ(notifySenders(*store, 1).at(0), (NotifySenderRecord{.sender = "claude",
                                                                .allowed = true,
                                                                .firstSeenAt = 100,
                                                                .lastSeenAt = 300,
                                                                .sentCount = 2,
                                                                .blockedCount = 1}));

  // A choice before the first request holds from it; names differ by case.
  setNotifySenderAllowed(*store, "ci", false, 400);
  EXPECT_EQ(notifySenders(*store, 1).at(0),
            (NotifySenderRecord{
                .sender = "ci", .allowed = false, .firstSeenAt = 400, .lastSeenAt = 400}));
  NotifySenderRecord ci = notifySenderAsked(*store, "ci", 500);
  EXPECT_EQ(ci.blockedCount, 1);
  EXPECT_EQ(ci.sentCount, 0);
  EXPECT_TRUE(notifySenderAsked(*store, "CI", 600).allowed);

  setNotifySenderSound(*store, "nobody", "Glass");
  setNotifySenderSound(*store, "ci", "Glass");
  EXPECT_EQ(notifySenders(*store, -1).at(1).sound, "Glass");
  setNotifySenderSound(*store, "ci", std::nullopt);
  std::vector<NotifySenderRecord> all = notifySenders(*store, -1);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].sender, "CI");
  EXPECT_EQ(all[1].sound, std::nullopt);
  EXPECT_TRUE(notifySenders(*store, 0).empty());
}

}  // namespace
}  // namespace tavrel::store
