#include "flow/next_step/next_step_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

using Refs = std::vector<std::string>;

TEST(FlowDocuments, Find) {
  struct Case {
    std::string text;
    Refs refs;
  };
  const std::vector<Case> cases = {
      {"Wrote it (notes.md). The plan is in ~/Work/plan.pdf.", {"notes.md", "~/Work/plan.pdf"}},
      {"See NOTES.MD and ~/a and ./docs/readme.md", {}},
      {"https://x.io/a, then https://x.io/a again: https://x.io/a!", {"https://x.io/a"}},
      {"«https://example.com/page» and [draft.docx]", {"https://example.com/page", "draft.docx"}},
      {"a.md b.md c.md d.md e.md f.md g.md", {"a.md", "b.md", "c.md", "d.md", "e.md"}},
      {"/Users/me/Отчёт.pages;\n/Volumes/Disk/x.key?",
       {"/Users/me/Отчёт.pages", "/Volumes/Disk/x.key"}},
      {"`config.json` 'data.csv' \"main.swift\" <run.py>",
       {"config.json", "data.csv", "main.swift", "run.py"}},
      {"http://" + std::string(300, 'a'), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FlowDocuments::find(c.text), c.refs) << c.text;
}

TEST(FlowDocuments, App) {
  struct Case {
    std::string reference;
    std::string app;
  };
  const std::vector<Case> cases = {
      {"~/Work/plan.pdf", "Finder"},
      {"notes.md", "Finder"},
      {"/Users/me/a.txt", "Finder"},
      {"https://www.notion.so/page", "Notion"},
      {"https://acme.notion.site/x", "Notion"},
      {"https://docs.google.com/document/d/1", "Google Docs"},
      {"https://mail.google.com/mail/u/0", "Gmail"},
      {"https://acme.slack.com/archives/1", "Slack"},
      {"https://GitHub.com/a/b", "GitHub"},
      {"https://t.me/chan", "Telegram"},
      {"https://youtu.be/abc", "YouTube"},
      {"https://twitter.com/x", "X"},
      {"https://web.whatsapp.com/", "WhatsApp"},
      {"https://docs.stripe.com/api", "Stripe"},
      {"http://192.168.1.10:8080/x", "1"},
      {"https://localhost/x", "Localhost"},
  };
  for (const Case& c : cases) EXPECT_EQ(FlowDocuments::app(c.reference), c.app) << c.reference;
}

TEST(FlowDocuments, ShortForm) {
  const std::string path48 = "/Users/me/" + std::string(38, 'p');
  const std::string path49 = path48 + "q";
  struct Case {
    std::string reference;
    std::string shortened;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a", "example.com/a"},
      {"https://www.Example.com/", "Example.com"},
      {"https://WWW.example.com", "WWW.example.com"},
      {"https://example.com/" + std::string(39, 'b'),
       "example.com/" + std::string(17, 'b') + "\u2026"},
      {path48, path48},
      {path49, "\u2026" + path49.substr(5)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlowDocuments::shortForm(c.reference), c.shortened) << c.reference;
  }
}

}  // namespace
}  // namespace tavrel::flow
