#include "ingest/capture/sends.h"

#include <gtest/gtest.h>

#include "engine-core/fingerprint.h"
#include "engine-store/meta_keys.h"
#include "ingest/capture/capture_test_support.h"
#include "ingest/capture/derivation.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::StoreRow;
using engine::StoreValue;
using testing::CaptureFixture;
using testing::writeFile;

const char* const kMessage = "hello there friend how are you";

// One chat window W: the field is typed into at 110 (unless `typed` is false) and emptied at
// 120; the echo, if any, is a block added at 120.
struct SendDay {
  bool focus = true;
  bool typed = true;
  std::string echo = "text";  // "", "text", "ocr", "nav", "input"
  bool alert = false;
  std::string extraCapture = "";
};

std::string snapLine(const std::string& id, int t, const std::string& blocks,
                     const std::string& delta, bool focus, const std::string& extra = "") {
  return R"({"id": ")" + id + R"(", "t_start": )" + std::to_string(t) + R"(, "t_end": )" +
         std::to_string(t + 10) +
         R"(, "win_key": "W", "app": {"bundle_id": "com.chat", "name": "Chat"}, "window": {"title": "Chat"}, "focus": {"editable": )" +
         (focus ? "true" : "false") + R"(, "label": "Message"}, "block_ids": )" + blocks +
         R"(, "delta": )" + delta + extra + "}\n";
}

SendDay sendDay(bool focus, bool typed, std::string echo, bool alert) {
  SendDay d;
  d.focus = focus;
  d.typed = typed;
  d.echo = std::move(echo);
  d.alert = alert;
  return d;
}

void writeSendDay(const std::string& folder, const SendDay& d) {
  std::string echoKind = d.echo == "input" ? "input" : "text";
  writeFile(folder + "/blocks.jsonl",
            std::string(R"({"block_id": "in_a", "kind": "input", "text": ""})") + "\n" +
                R"({"block_id": "in1", "kind": "input", "text": ")" + kMessage + "\"}\n" +
                R"({"block_id": "in0", "kind": "input", "text": "Message"})" + "\n" +
                R"({"block_id": "e1", "kind": ")" + echoKind + R"(", "text": "Me: )" + kMessage +
                "\"}\n");
  std::string extra;
  if (d.echo == "ocr") extra = R"(, "flags": {"1": ["ocr"]})";
  if (d.echo == "nav") extra = R"(, "regions": {"1": "nav"})";
  const std::string s1Delta =
      d.typed ? R"({"prev": "s0", "chg": [["in_a", "in1"]]})" : R"({"prev": "s0"})";
  const std::string s2Delta = d.echo.empty()
                                  ? R"({"prev": "s1", "chg": [["in1", "in0"]]})"
                                  : R"({"prev": "s1", "chg": [["in1", "in0"]], "add": ["e1"]})";
  writeFile(folder + "/snapshots.jsonl",
            snapLine("s0", 100, d.typed ? R"(["in_a"])" : R"(["in1"])", "{}", d.focus) +
                snapLine("s1", 110, R"(["in1"])", s1Delta, d.focus) +
                snapLine("s2", 120, d.echo.empty() ? R"(["in0"])" : R"(["in0", "e1"])", s2Delta,
                         d.focus, extra));
  std::string capture = "{\"ev\": \"start\", \"t\": 99}\n";
  if (d.alert) {
    capture += R"({"ev": "alert", "t": 121, "win_key": "W", "text": "Message sent"})"
               "\n";
  }
  capture += d.extraCapture;
  writeFile(folder + "/capture.jsonl", capture);
}

struct SendsFixture : CaptureFixture {
  IngestStats stats;

  void importAndDerive(const std::string& folder) {
    importOnce(folder, stats);
    Derive::Slice slice;
    while (store->write([&](const engine::EngineWriter& w) {
      return Derive::step(w, *importer, stats, slice, 1.0);
    })) {
    }
  }
  void sends() {
    store->write([&](const engine::EngineWriter& w) { Sends::derive(w, *importer, stats); });
  }
  int64_t saidID = 0;

  void prompt(double t, const std::string& text) {
    saidID = store->write([&](const engine::EngineWriter& w) {
      w.execute(
          "INSERT INTO observations(t, source, verb, thing_id, actor, text, ref, moment) "
          "VALUES (?, 'agent_session', 'said', 77, 'me', ?, '', ?)",
          {StoreValue(t), StoreValue(engine::MaskedText::alreadyMasked(text)),
           StoreValue(engine::MaskedText::alreadyMasked("agent:claude:" + std::to_string(t)))});
      return w.lastInsertedRowID();
    });
  }
  // The sent observations as "text|ref|evidence|moment|thing|data" lines.
  std::string sent() {
    return store->read([](const engine::EngineReader& r) {
      std::string out;
      for (const StoreRow& row : r.fetchAll(
               "SELECT coalesce(text, 'NULL') AS text, ref, evidence, moment, thing_id, data, t "
               "FROM observations WHERE verb='acted' AND ref LIKE 'sent:%' ORDER BY id")) {
        out += *row.string("text") + "|" + *row.string("ref") + "|";
        if (auto i = row.int_("evidence")) out += std::to_string(*i);
        if (auto d = row.double_("evidence")) out += std::to_string(*d);
        out += "|" + *row.string("moment") + "|" +
               (row.int_("thing_id") == 77 ? "prompt" : "snap") + "|" + *row.string("data") + "\n";
      }
      return out;
    });
  }
  std::string funnel() {
    return store->read([](const engine::EngineReader& r) {
      std::string out;
      for (const StoreRow& row :
           r.fetchAll("SELECT key, value FROM meta WHERE key LIKE 'send_funnel:%' ORDER BY key")) {
        out += *row.string("key") + " " + *row.string("value") + "\n";
      }
      return out;
    });
  }
  // The expected line with "<said>" standing for the prompt's id.
  std::string expected(const std::string& line) const {
    if (line.empty()) return "";
    std::string out = line;
    if (size_t at = out.find("<said>"); at != std::string::npos) {
      out.replace(at, 6, std::to_string(saidID));
    }
    return out + "\n";
  }
  std::string skipped() {
    std::string out;
    for (const auto& [k, v] : stats.sentSkipped().value_or(std::map<std::string, int64_t>{})) {
      out += k + "=" + std::to_string(v) + " ";
    }
    return out;
  }
};

TEST(SendsTest, SendsAndSkipsOfAChangedField) {
  struct Case {
    const char* name;
    SendDay day;
    bool prompt;
    std::string sent;     // the observation, empty for none
    std::string skipped;  // the skip counters
    std::string verdict;  // the funnel row of s2:in1
  };
  // The data as stored: canonical JSON, keys sorted.
  const std::string common = R"("chars":30,"detail":"sent","field":"Message",)";
  const Case cases[] = {
      {"echo in an added block", sendDay(true, true, "text", false), false,
       std::string("hello there friend how are you|sent:in1|1|snap:s2|snap|") +
           R"({"block":"e1","chars":30,"delay_s":0.0,"detail":"sent","field":"Message",)"
           R"("match":1.0,"prev_snapshot":"s1","snapshot":"s2","typed_share":1.0,"via":"add",)"
           R"("words":6})",
       "", R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"sent","via":"add"})"},
      {"echo read by OCR", sendDay(true, true, "ocr", false), false,
       std::string("hello there friend how are you|sent:in1|1.500000|snap:s2|snap|") +
           R"({"block":"e1","chars":30,"delay_s":0.0,"detail":"sent","field":"Message",)"
           R"("match":1.0,"prev_snapshot":"s1","snapshot":"s2","typed_share":1.0,"via":"add_ocr",)"
           R"("words":6})",
       "",
       R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"sent","via":"add_ocr"})"},
      {"agent prompt", sendDay(true, true, "", false), true,
       "hello there friend how are you|sent:in1|1|snap:s2|prompt|{" + common +
           R"("match":1.0,"prev_snapshot":"s1","said":<said>,"snapshot":"s2","via":"said","words":6})",
       "", R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"sent","via":"said"})"},
      {"alert", sendDay(true, true, "", true), false,
       std::string("hello there friend how are you|sent:in1|1|snap:s2|snap|") +
           R"({"alert":"Message sent",)" + common +
           R"("prev_snapshot":"s1","snapshot":"s2","typed_share":1.0,"via":"alert","words":6})",
       "", R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"sent","via":"alert"})"},
      {"echo in a nav region", sendDay(true, true, "nav", false), false, "", "no echo=1 ",
       R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"no_echo"})"},
      {"echo block that is an input", sendDay(true, true, "input", false), false, "", "no echo=1 ",
       R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"no_echo"})"},
      {"not typed here", sendDay(true, false, "text", false), false, "", "not typed=1 ",
       R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"not_typed"})"},
      {"no focus", sendDay(false, false, "text", false), false, "", "unfocused=1 ",
       R"({"bundle_id":"com.chat","snapshot":"s2","t":120.0,"verdict":"unfocused"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendsFixture f;
    f.importer->sendFunnel = true;
    writeSendDay(f.run("run1"), c.day);
    f.importAndDerive(f.runs + "/run1");
    if (c.prompt) f.prompt(121, std::string("please: ") + kMessage);
    f.sends();
    EXPECT_EQ(f.sent(), f.expected(c.sent));
    EXPECT_EQ(f.skipped(), c.skipped);
    EXPECT_EQ(f.funnel(), "send_funnel:s2:in1 " + c.verdict + "\n");
    EXPECT_EQ(f.stats["sent"].value_or(-1), c.sent.empty() ? -1 : 1);
    // A second pass rescans the last half hour: nothing new, the skips count again.
    f.stats = IngestStats();
    f.sends();
    EXPECT_EQ(f.sent(), f.expected(c.sent));
    EXPECT_EQ(f.skipped(), c.skipped);
    EXPECT_EQ(f.stats["sent"].value_or(-1), c.sent.empty() ? -1 : 0);
  }
}

TEST(SendsTest, EmptyStoreAndWatermark) {
  SendsFixture f;
  f.sends();
  EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
    return r.metaGet(engine::MetaKey::sentScanT()).has_value();
  }),
            false);
  writeSendDay(f.run("run1"), SendDay());
  f.importAndDerive(f.runs + "/run1");
  f.sends();
  EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
    return r.metaGet(engine::MetaKey::sentScanT())->string();
  }),
            "120.0");
  // A watermark that is no number fails the pass and stays.
  f.store->write([](const engine::EngineWriter& w) {
    w.metaSet(engine::MetaKey::sentScanT(), engine::MetaValue("soon"));
  });
  try {
    f.sends();
    ADD_FAILURE() << "no error";
  } catch (const IngestError& e) {
    EXPECT_EQ(e.text(), "float(soon): not a number");
  }
}

TEST(SendsTest, FunnelRowsThatAreNoLongerJSONArePassedOverByThePrune) {
  SendsFixture f;
  f.importer->sendFunnel = true;
  writeSendDay(f.run("run1"), SendDay());
  f.importAndDerive(f.runs + "/run1");
  f.store->write([](const engine::EngineWriter& w) {
    w.metaSet(engine::MetaKey("send_funnel:old:x"), engine::MetaValue("{\"t\": 1.0}"));
    w.metaSet(engine::MetaKey("send_funnel:bad:x"), engine::MetaValue("{not json"));
  });
  f.store->write([](const engine::EngineWriter& w) {
    w.execute("UPDATE meta SET value=? WHERE key='send_funnel:old:x'",
              {StoreValue(engine::MaskedText("{\"t\": -2600000}"))});
  });
  f.sends();
  const std::string rows = f.funnel();
  EXPECT_EQ(rows.find("send_funnel:old:x"), std::string::npos) << rows;
  EXPECT_NE(rows.find("send_funnel:bad:x {not json"), std::string::npos) << rows;
  EXPECT_NE(rows.find("send_funnel:s2:in1"), std::string::npos) << rows;
}

// Cleared-field records of the capture journal (the capture's fingerprint key is set).
struct FieldCase {
  const char* name;
  std::string record;   // the field_cleared line's members after "t"
  std::string capture;  // further capture lines
  bool prompt = false;
  std::string sent;
  std::string skipped;
};

std::string printOf(std::initializer_list<const char*> ws) {
  std::vector<engine::PyStr> words;
  for (const char* w : ws) words.emplace_back(w);
  return engine::SendPrint::of(words, "capture key");
}

TEST(SendsTest, ClearedFieldSends) {
  const std::string print = printOf({"hello", "there", "friend", "how", "are", "you"});
  const std::string rec = R"("win_key": "W", "print": ")" + print +
                          R"(", "words": [5, 8], "field": {"role": "text"}, "typed": true)";
  const FieldCase cases[] = {
      {"bubble in the next snapshot", rec, "", false,
       "hello there friend how are you|sent:field:2|2|snap:s1|snap|"
       R"({"block":"e1","cleared_t":112.0,"delay_s":8.0,"detail":"sent","field":{"role":"text"},)"
       R"("snapshot":"s1","src":"field","typed_by":"field","via":"bubble","words_bucket":[5,8]})",
       ""},
      {"prompt", rec, "", true,
       "hello there friend how are you|sent:field:2|1|snap:s1|prompt|"
       R"({"cleared_t":112.0,"detail":"sent","field":{"role":"text"},"said":<said>,)"
       R"("snapshot":"s1","src":"field","via":"said","words_bucket":[5,8]})",
       ""},
      {"not typed and no own insert",
       R"("win_key": "W", "print": ")" + print + R"(", "words": [5, 8], "typed": false)", "", false,
       "", "field not typed=1 "},
      {"own insert counts as typed, alert confirms",
       R"("win_key": "W", "print": "f:0000000000000000", "words": [5, 8])",
       R"({"ev": "own_insert", "t": 111, "win_key": "W"})"
       "\n"
       R"({"ev": "alert", "t": 125, "win_key": "W", "text": "Сообщение отправлено"})"
       "\n",
       false,
       "NULL|sent:field:2|2|snap:s1|snap|"
       R"({"alert":"Сообщение отправлено","cleared_t":112.0,"detail":"sent","echo":"wide",)"
       R"("field":null,"snapshot":"s1","src":"field","typed_by":"own_insert","via":"alert",)"
       R"("words_bucket":[5,8]})",
       ""},
      {"unusable records are passed over",
       R"("win_key": "W", "print": ")" + print + R"(", "words": [0, 0])", "", false, "", ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    SendsFixture f;
    f.importer->sendFunnel = true;
    f.importer->sendsFix =
        SendsFix{std::vector<uint8_t>{'c', 'a', 'p', 't', 'u', 'r', 'e', ' ', 'k', 'e', 'y'}};
    // No changed field: s1 shows the typed text and s2 (at 120) adds the echo; the field was
    // cleared at 112 and the newest snapshot (s3 at 150) is 38 s later.
    SendDay d = sendDay(true, true, "text", false);
    d.extraCapture = "{\"ev\": \"field_cleared\", \"t\": 112, " + c.record + "}\n" + c.capture;
    writeSendDay(f.run("run1"), d);
    // Replace the changed field of s2 by a plain added block, and add a later snapshot.
    writeFile(
        f.runs + "/run1/snapshots.jsonl",
        snapLine("s1", 110, R"(["in1"])", "{}", true) +
            snapLine("s2", 120, R"(["in1", "e1"])", R"({"prev": "s1", "add": ["e1"]})", true) +
            snapLine("s3", 150, R"(["in1", "e1"])", R"({"prev": "s2"})", true));
    if (c.capture.find("alert") != std::string::npos) {
      // No bubble: the echo block holds other words.
      writeFile(f.runs + "/run1/blocks.jsonl",
                R"({"block_id": "in1", "kind": "input", "text": "x"})"
                "\n"
                R"({"block_id": "e1", "kind": "text", "text": "something else"})"
                "\n");
    }
    f.importAndDerive(f.runs + "/run1");
    if (c.prompt) f.prompt(113, std::string("Please ") + kMessage + "!");
    f.sends();
    EXPECT_EQ(f.sent(), f.expected(c.sent));
    EXPECT_EQ(f.skipped(), c.skipped);
    if (!c.sent.empty()) {
      EXPECT_EQ(f.stats["sent_field"].value_or(-1), 1);
      EXPECT_NE(f.funnel().find("send_funnel:s1:field:2 "), std::string::npos) << f.funnel();
    }
  }
}

TEST(SendsTest, ClearedFieldRecordsWaitToSettle) {
  for (int newest : {141, 142}) {
    SCOPED_TRACE(newest);
    SendsFixture f;
    f.importer->sendsFix = SendsFix{std::vector<uint8_t>{'k'}};
    SendDay d = sendDay(true, true, "text", false);
    d.extraCapture =
        R"({"ev": "field_cleared", "t": 112, "win_key": "W", "print": "f:0", "words": [1, 1], "typed": true})"
        "\n";
    writeSendDay(f.run("run1"), d);
    writeFile(f.runs + "/run1/snapshots.jsonl",
              snapLine("s1", 110, R"(["in1"])", "{}", true) +
                  snapLine("s3", newest, R"(["in1"])", R"({"prev": "s1"})", true));
    f.importAndDerive(f.runs + "/run1");
    f.sends();
    // 29 s after the record it waits; at 30 s it is judged (no echo of "f:0").
    EXPECT_EQ(f.skipped(), newest == 141 ? "" : "field no echo=1 ");
  }
}

}  // namespace
}  // namespace tavrel::ingest

namespace tavrel::ingest {
namespace {

// A record of a field that a changed field examines (cleared between the previous snapshot's
// start and half a second after the change) is claimed by it and never judged again on its
// own; a record outside that span is.
TEST(SendsTest, ChangedFieldsClaimTheirClearedFieldRecords) {
  for (int t : {119, 89}) {
    SCOPED_TRACE(t);
    SendsFixture f;
    f.importer->sendsFix = SendsFix{std::vector<uint8_t>{'k'}};
    SendDay d = sendDay(true, false, "", false);
    d.extraCapture = "{\"ev\": \"field_cleared\", \"t\": " + std::to_string(t) +
                     ", \"win_key\": \"W\", \"print\": \"f:0\", \"words\": [5, 8], "
                     "\"typed\": false}\n";
    writeSendDay(f.run("run1"), d);
    f.importAndDerive(f.runs + "/run1");
    f.sends();
    EXPECT_EQ(f.skipped(), t == 119 ? "not typed=1 " : "field not typed=1 not typed=1 ");
  }
}

}  // namespace
}  // namespace tavrel::ingest
