#include "memory/work/work_completion.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

namespace C = WorkCompletion;
namespace M = WorkContextMatcher;

M::Match matchBy(M::Rule rule, std::vector<std::string> terms, std::string why = "W") {
  M::Match m;
  m.workItemID = 1;
  m.snapshotID = 2;
  m.rule = rule;
  m.why = std::move(why);
  m.terms = std::move(terms);
  return m;
}

TEST(WorkCompletionTest, PhraseSearchAtWordBoundaries) {
  struct Case {
    const char* text;
    const char* phrase;
    bool found;
  };
  const Case cases[] = {
      {"Sent!", "sent", false},
      {"sent!", "sent", true},
      {"resent", "sent", false},
      {"re-sent", "sent", true},
      {"sent2", "sent", false},
      {"", "sent", false},
      {"anything", "", false},
      {"отправлено.", "отправлено", true},
      {"неотправлено", "отправлено", false},
      // Canonically equivalent spellings are equal.
      {"развёрнуто", "разве\u0308рнуто", true},
      // A combining mark after the phrase makes another character.
      {"cafe\u0301", "cafe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C::contains(c.text, c.phrase), c.found) << c.text << " / " << c.phrase;
  }
  EXPECT_EQ(C::occurrences("paid", "unpaid, paid"), (std::vector<C::Range>{{8, 12}}));
  // Positions count characters, not bytes.
  EXPECT_EQ(C::occurrences("paid", "é paid"), (std::vector<C::Range>{{2, 6}}));
}

TEST(WorkCompletionTest, SentenceBounds) {
  std::string text = "First one. Second v1.2 text here! third";
  EXPECT_EQ(C::sentenceStart(20, text), 10u);  // after ". "
  EXPECT_EQ(C::sentenceEnd(12, text), 32u);    // at "!"; "v1.2" does not end it
  std::string longText(400, 'a');
  EXPECT_EQ(C::sentenceStart(300, longText), 140u);
  EXPECT_EQ(C::sentenceEnd(100, longText), 260u);
  EXPECT_EQ(C::sentenceEnd(390, longText), 400u);
  EXPECT_EQ(C::sentenceStart(5, "ab\ncdefg"), 3u);
  EXPECT_EQ(C::sentenceStart(1000, "short"), 0u);
}

TEST(WorkCompletionTest, NotYetAndOtherParty) {
  auto notYet = [](std::string text, std::string marker) {
    auto r = C::occurrences(marker, text);
    return C::isNotYet(r.at(0), text);
  };
  auto other = [](std::string text, std::string marker) {
    auto r = C::occurrences(marker, text);
    return C::isOtherParty(r.at(0), text);
  };
  EXPECT_TRUE(notYet("The invoice was not sent", "sent"));
  EXPECT_FALSE(notYet("I have sent the invoice", "sent"));
  EXPECT_TRUE(notYet("It hasn\u2019t been sent", "sent"));
  EXPECT_TRUE(notYet("we couldn't get it sent", "sent"));
  EXPECT_FALSE(notYet("not at all. It was sent", "sent"));      // the cue is in another sentence
  EXPECT_FALSE(notYet("not one two three four sent", "sent"));  // five words back
  EXPECT_TRUE(notYet("счёт ещё не оплачен", "оплачен"));
  EXPECT_TRUE(other("paid by Anna", "paid"));
  EXPECT_TRUE(other("sent to you", "sent"));
  EXPECT_TRUE(other("отправлено от Анны", "отправлено"));
  EXPECT_FALSE(other("sent to the landlord", "sent"));
  EXPECT_FALSE(other("sent", "sent"));
}

TEST(WorkCompletionTest, LabelsAndConfirmations) {
  const auto& send = C::families()[0].doneMarkers;
  EXPECT_EQ(C::confirmation(send, "inbox\nsent\ninvoice drafts", {"invoice"}), std::nullopt);
  EXPECT_EQ(C::confirmation(send, "invoice\nmessage sent", {"invoice"}),
            std::make_pair(std::string("message sent"), std::string("invoice")));
  EXPECT_TRUE(C::isLabel({0, 4}, "sent", "sent  "));
  EXPECT_FALSE(C::isLabel({0, 4}, "sent", "Sent"));  // compared as written
  EXPECT_FALSE(C::isLabel({0, 4}, "sent", "sent invoice"));
  // The term must stand within 200 characters.
  std::string far = "invoice " + std::string(300, 'x') + " sent";
  EXPECT_EQ(C::confirmation(send, far, {"invoice"}), std::nullopt);
  EXPECT_EQ(C::term({0, 4}, {"zzz", "invoice"}, "sent the invoice"), "invoice");
}

TEST(WorkCompletionTest, WordsQuotesAndObjectTerms) {
  EXPECT_EQ(C::words("It\u2019s 42 Done—ok 3d"),
            (std::vector<std::string>{"it's", "done", "ok", "3d"}));
  EXPECT_FALSE(C::quotes("Send invoice", "send invoice"));
  EXPECT_TRUE(C::quotes("Send the invoice to the landlord today",
                        "todo: send the invoice to the, landlord"));
  EXPECT_FALSE(C::quotes("Send the invoice to landlord", "send the invoice landlord"));
  // Action words ("invoice" is one of paying) and done markers cannot name the object.
  EXPECT_EQ(C::objectTerms(
                matchBy(M::Rule::words, {"Landlord", "invoice", "sent", "", "rent", "landlord"})),
            (std::vector<std::string>{"landlord", "rent", "landlord"}));
}

TEST(WorkCompletionTest, Proposals) {
  const std::string title = "Send invoice to the landlord";
  struct Case {
    const char* name;
    std::string text;
    std::optional<M::Match> match;
    std::optional<double> confidence;
  };
  const Case cases[] = {
      {"identifier match", "Great news: the invoice for the landlord was sent this morning.",
       matchBy(M::Rule::identifier, {"landlord"}), 0.85},
      {"words with one remaining term", "the landlord invoice was sent",
       matchBy(M::Rule::words, {"invoice", "landlord"}), std::nullopt},
      {"words with two terms", "the landlord rent invoice was sent",
       matchBy(M::Rule::words, {"landlord", "rent"}), 0.68},
      {"project never proposes", "the landlord invoice was sent",
       matchBy(M::Rule::project, {"landlord"}), std::nullopt},
      {"no match", "the landlord invoice was sent", std::nullopt, std::nullopt},
      {"quoted title", "Todo: send invoice to the landlord. Sent it to the landlord.",
       matchBy(M::Rule::identifier, {"landlord"}), std::nullopt},
      {"negated", "the landlord invoice was not sent", matchBy(M::Rule::identifier, {"landlord"}),
       std::nullopt},
      {"right quote apostrophe", "The landlord invoice hasn\u2019t been sent",
       matchBy(M::Rule::identifier, {"landlord"}), std::nullopt},
      {"other party", "Invoice sent by the landlord", matchBy(M::Rule::identifier, {"landlord"}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto p = C::propose(title, 1, 2, c.text, c.match);
    ASSERT_EQ(p.has_value(), c.confidence.has_value()) << c.name;
    if (p) {
      EXPECT_EQ(p->confidence, *c.confidence) << c.name;
    }
  }
  auto p = C::propose(title, 5, 9, "landlord: the invoice was sent",
                      matchBy(M::Rule::identifier, {"landlord"}));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (C::Proposal{5, 9, 0.85, C::Rule::verb,
                             "\"Sent\" is on screen, next to \"landlord\". W"}));
  auto ru = C::propose("Оплатить счёт за квартиру", 1, 2, "Счёт за квартиру: Оплачено",
                       matchBy(M::Rule::counterpart, {"квартиру"}));
  ASSERT_TRUE(ru);
  EXPECT_EQ(ru->why, "\"Оплачено\" is on screen, next to \"квартиру\". W");
}

TEST(WorkCompletionTest, OddTextNeverCrashes) {
  const char* texts[] = {
      "\u0301", "\xF0\x9F\x98\x80 sent \xF0\x9F\x98\x80", "\xFF\xFEsent", "sent", "", ".!?\n"};
  for (const char* t : texts) {
    EXPECT_NO_THROW(C::propose(t, 1, 2, t, matchBy(M::Rule::identifier, {t})));
    EXPECT_NO_THROW(C::isNotYet({0, 100}, t));
    EXPECT_NO_THROW(C::isOtherParty({50, 100}, t));
    EXPECT_NO_THROW(C::isLabel({3, 1}, t, t));
  }
}

}  // namespace
}  // namespace tavrel::memory
