#include <gtest/gtest.h>

#include "privacy/mask_engine.h"
#include "privacy/masker.h"

namespace tavrel::privacy {
namespace {

std::string secrets(const std::string& text) {
  return MaskEngine::run(MaskEngine::secretDetectors(), text).text;
}

std::string runOneSecretDetectors(const MaskDetector* d, const std::string& text) {
  EXPECT_NE(d, nullptr);
  if (!d) return text;
  return MaskEngine::run({*d}, text).text;
}

TEST(SecretDetectors, ListShape) {
  EXPECT_EQ(MaskEngine::secretPatterns().size(), 17u);
  // 17 token patterns, 12 named detectors, 2 password markers.
  EXPECT_EQ(MaskEngine::secretDetectors().size(), 31u);
  EXPECT_EQ(MaskEngine::passwordFillerWords().size(), 75u);
  EXPECT_EQ(MaskEngine::envSecretTokens().size(), 14u);
  EXPECT_EQ(MaskEngine::codeValuePrefixes().size(), 14u);
  for (const MaskDetector& d : MaskEngine::secretDetectors()) EXPECT_EQ(d.kind, MaskKind::secret);
}

TEST(SecretDetectors, TokenPatterns) {
  const std::pair<std::string, std::string> cases[] = {
      {"k=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl end", "k=[SECRET] end"},
      {"OPENAI sk-proj-abcdefghijklmnopqrstu1234", "OPENAI [SECRET]"},
      {"sk-ant-api03-abcdefghijklmnopqrstuvwxyz", "[SECRET]"},
      {"sk-short", "sk-short"},
      {"id AKIAIOSFODNN7EXAMPLE.", "id [SECRET]."},
      {"AKIAIOSFODNN7EXAMPLEX", "AKIAIOSFODNN7EXAMPLEX"},
      {"ghp_" + std::string(36, 'a'), "[SECRET]"},
      {"gho_abc", "gho_abc"},
      {"github_pat_11ABCDEFG0123456789_abcdefghij", "[SECRET]"},
      {"xoxb-1234567890-abcdefghij", "[SECRET]"},
      {"AIza" + std::string(35, 'Q') + " x", "[SECRET] x"},
      {"AIza" + std::string(36, 'Q'), "AIza" + std::string(36, 'Q')},
      {"sk_live_" + std::string(24, '7'), "[SECRET]"},
      {"rk_test_abcdefghij", "[SECRET]"},
      {"whsec_" + std::string(32, 'b'), "[SECRET]"},
      {"bot 123456789:" + std::string(35, 'A'), "bot [SECRET]"},
      {"npm_" + std::string(36, 'n'), "[SECRET]"},
      {"gsk_" + std::string(52, 'g'), "[SECRET]"},
      {"ops_" + std::string(30, 'o'), "[SECRET]"},
      {"sbp_" + std::string(40, 'f'), "[SECRET]"},
      {"sbp_" + std::string(39, 'f'), "sbp_" + std::string(39, 'f')},
      {"secret_" + std::string(43, 's'), "[SECRET]"},
      {"GOCSPX-x", "[SECRET]"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(secrets(input), expected) << input;
}

TEST(SecretDetectors, PrivateKeyBlockIsOneSecret) {
  std::string pem =
      "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
      "AAAAAAABAAABlwAAAAdzc2gtcn\n-----END OPENSSH PRIVATE KEY-----\ndone";
  MaskResult r = MaskEngine::run(MaskEngine::secretDetectors(), pem);
  EXPECT_EQ(r.text, "key:\n[SECRET]\ndone");
  EXPECT_EQ(r.count, 1);
  // A public key block is not a secret.
  std::string pub = "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----";
  EXPECT_EQ(secrets(pub), pub);
}

struct CaseSecretDetectors {
  const char* name;
  const MaskDetector* (*detector)();
  std::string input;
  std::string expected;
};

TEST(SecretDetectors, NamedDetectors) {
  const CaseSecretDetectors cases[] = {
      {"bearer", MaskEngine::bearerDetector, "Authorization: Bearer abcDEF123456789xyz",
       "Authorization: Bearer [SECRET]"},
      {"bearer short", MaskEngine::bearerDetector, "Bearer abc123", "Bearer abc123"},
      // Environment pairs.
      {"env export key", MaskEngine::envPairDetector, "export OPENAI_API_KEY=abcd1234efgh",
       "export OPENAI_API_KEY=[SECRET]"},
      {"env name without secret word", MaskEngine::envPairDetector,
       "export KEYBOARD_LAYOUT=abcd1234efgh", "export KEYBOARD_LAYOUT=abcd1234efgh"},
      {"env short plain value after =", MaskEngine::envPairDetector, "DB_PASSWORD=hunter",
       "DB_PASSWORD=hunter"},
      {"env quoted short value", MaskEngine::envPairDetector, "DB_PASSWORD=\"hunter\"",
       "DB_PASSWORD=\"[SECRET]\""},
      {"env value with digit", MaskEngine::envPairDetector, "auth=abc1", "auth=[SECRET]"},
      {"env long plain value after =", MaskEngine::envPairDetector, "SECRET=abcdefghijkl",
       "SECRET=[SECRET]"},
      {"colon plain value under 16", MaskEngine::envPairDetector, "password: hunterhunter",
       "password: hunterhunter"},
      {"colon marked value", MaskEngine::envPairDetector, "secret: abc-def", "secret: [SECRET]"},
      {"colon long value", MaskEngine::envPairDetector, "token: abcdefghijklmnop",
       "token: [SECRET]"},
      {"json key quoted", MaskEngine::envPairDetector, R"({"api_key": "Zx9-long-value"})",
       R"({"api_key": "[SECRET]"})"},
      {"code reference os.", MaskEngine::envPairDetector, "API_KEY=os.environ",
       "API_KEY=os.environ"},
      {"code reference process.", MaskEngine::envPairDetector, "token = process.env.TOKEN",
       "token = process.env.TOKEN"},
      {"member access", MaskEngine::envPairDetector, "auth_token=self.token1",
       "auth_token=self.token1"},
      {"variable", MaskEngine::envPairDetector, "API_KEY=$OTHER_KEY", "API_KEY=$OTHER_KEY"},
      {"placeholder", MaskEngine::envPairDetector, "API_KEY=[SECRET]", "API_KEY=[SECRET]"},
      {"redacted", MaskEngine::envPairDetector, "key=REDACTED1", "key=REDACTED1"},
      // The blanks around the separator stay on the line: a parent key of a YAML block
      // (docker-compose, a CI env: block) does not take the next line as its value, and an
      // empty .env value does not take the next assignment.
      {"yaml block", MaskEngine::envPairDetector,
       "environment:\n      POSTGRES_PASSWORD: s3cr3t-prmedg\n      POSTGRES_DB: app",
       "environment:\n      POSTGRES_PASSWORD: [SECRET]\n      POSTGRES_DB: app"},
      {"ci env block", MaskEngine::envPairDetector, "env:\r\n  DEPLOY_TOKEN: \"tok-31415926\"\r\n",
       "env:\r\n  DEPLOY_TOKEN: \"[SECRET]\"\r\n"},
      {"dotenv empty value", MaskEngine::envPairDetector, "APP_SECRET=\nDEBUG=true1\n",
       "APP_SECRET=\nDEBUG=true1\n"},
      {"dotenv next secret", MaskEngine::envPairDetector, "DB_PASSWORD=\nAPI_KEY=abcd1234efgh",
       "DB_PASSWORD=\nAPI_KEY=[SECRET]"},
      // Password commands.
      {"dscl", MaskEngine::passwordCommandDetector, "dscl . -passwd /Users/bob oldpw1 newpw2",
       "dscl . -passwd /Users/bob [SECRET] newpw2"},
      {"passwd user value", MaskEngine::passwordPositionalCommandDetector, "$ passwd bob s3cret",
       "$ passwd bob [SECRET]"},
      {"passwd option", MaskEngine::passwordPositionalCommandDetector, "passwd -l bob",
       "passwd -l bob"},
      {"passwd bare", MaskEngine::passwordBareValueDetector, "passwd hunter2\nok",
       "passwd [SECRET]\nok"},
      // Labels.
      {"label", MaskEngine::passwordLabelDetector, "Password: hunter2", "Password: [SECRET]"},
      {"label russian", MaskEngine::passwordLabelDetector, "пароль=Секрет1", "пароль=[SECRET]"},
      {"label asterisks", MaskEngine::passwordLabelDetector, "password: ******",
       "password: ******"},
      {"label status word", MaskEngine::passwordLabelDetector, "Password: updated",
       "Password: updated"},
      {"label placeholder", MaskEngine::passwordLabelDetector, "password: [SECRET]",
       "password: [SECRET]"},
      {"label call", MaskEngine::passwordLabelDetector, "password=getpass()", "password=getpass()"},
      {"label code prefix", MaskEngine::passwordLabelDetector, "password: null", "password: null"},
      // Password in a sentence.
      {"fillers then value", MaskEngine::passwordWhitespaceDetector,
       "the password is now Tr0ub4dor ok", "the password is now [SECRET] ok"},
      {"russian fillers", MaskEngine::passwordWhitespaceDetector, "пароль теперь Qwerty7",
       "пароль теперь [SECRET]"},
      {"option", MaskEngine::passwordWhitespaceDetector, "password --stdin now",
       "password --stdin now"},
      {"only punctuation", MaskEngine::passwordWhitespaceDetector, "password is ***",
       "password is ***"},
      // Every candidate a filler word: the first one is taken.
      {"all fillers", MaskEngine::passwordWhitespaceDetector, "password is the",
       "password [SECRET] the"},
      {"after a hyphen", MaskEngine::passwordWhitespaceDetector, "reset-password hunter2",
       "reset-password hunter2"},
      // Password on the next line.
      {"next line", MaskEngine::passwordNextLineValueDetector, "Password\nab12cd ef",
       "Password\n[SECRET] ef"},
      {"next line second word", MaskEngine::passwordNextLineValueDetector,
       "your password:\nis x9y8z7", "your password:\nis [SECRET]"},
      {"next line no digits", MaskEngine::passwordNextLineValueDetector, "password\nhello world",
       "password\nhello world"},
      // Requests for a secret.
      {"ask short word", MaskEngine::secretAskPromptDetector, "Please enter your token\n> abc",
       "Please enter your token\n> abc"},
      {"ask long word", MaskEngine::secretAskPromptDetector,
       "Please enter your token\n> abcdefghijklmn", "Please enter your token\n> [SECRET]"},
      {"ask digit", MaskEngine::secretAskPromptDetector, "Enter the password\nhunter2\n",
       "Enter the password\n[SECRET]\n"},
      // A value in parentheses.
      {"bracketed with context", MaskEngine::bracketedPasswordDetector,
       "Shared login: team seat (Xy9!pass).", "Shared login: team seat ([SECRET])."},
      {"bracketed, context word in capitals", MaskEngine::bracketedPasswordDetector,
       "ACCOUNT: Team Owner (Xy9!pass)", "ACCOUNT: Team Owner ([SECRET])"},
      {"bracketed without context", MaskEngine::bracketedPasswordDetector,
       "We met John (yesterday) there", "We met John (yesterday) there"},
      // One-time links and tokens.
      {"query letters only", MaskEngine::oneTimeTokenQueryDetector,
       "https://x.example/r?token=abcdef", "https://x.example/r?token=abcdef"},
      {"query with digit", MaskEngine::oneTimeTokenQueryDetector, "/r?reset=abc123&x=1",
       "/r?reset=[SECRET]&x=1"},
      {"query long", MaskEngine::oneTimeTokenQueryDetector, "code=abcdefghijklmnop",
       "code=[SECRET]"},
      {"label token", MaskEngine::oneTimeTokenLabelDetector, "Reset token: A1B2C3D4 \u2014 expires",
       "Reset token: [SECRET] \u2014 expires"},
      {"label short letters", MaskEngine::oneTimeTokenLabelDetector, "code: abcd", "code: abcd"},
  };
  for (const CaseSecretDetectors& c : cases)
    EXPECT_EQ(runOneSecretDetectors(c.detector(), c.input), c.expected) << c.name;
}

TEST(SecretDetectors, PasswordMarkers) {
  const auto& markers = MaskEngine::passwordMarkerDetectors();
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(MaskEngine::run(markers, "sshpass -p 'hunter2' ssh host").text,
            "sshpass -p '[SECRET]' ssh host");
  EXPECT_EQ(MaskEngine::run(markers, "sshpass -p s3cret ssh host").text,
            "sshpass -p [SECRET] ssh host");
  // An empty quoted value gives a zero-length range, which replaces nothing.
  MaskResult empty = MaskEngine::run(markers, "sshpass -p '' ssh host");
  EXPECT_EQ(empty.text, "sshpass -p '' ssh host");
  EXPECT_TRUE(empty.kinds.empty());
  EXPECT_EQ(MaskEngine::run(markers, "expect \"Password:\"\nsend \"s3cret\\r\"").text,
            "expect \"Password:\"\nsend \"[SECRET]\"");
}

// Once the value on the label's line is masked, the next line is not taken as the password.
TEST(SecretDetectors, NextLineRuleSkipsAMaskedLabelLine) {
  EXPECT_EQ(secrets("the password is now Tr0ub4dor for wifi\nMaria  10:55"),
            "the password is now [SECRET] for wifi\nMaria  10:55");
  EXPECT_EQ(secrets("password: \"horse-battery\"\npool_size: 20"),
            "password: \"[SECRET]\"\npool_size: 20");
  EXPECT_EQ(secrets("Password\nab12cd"), "Password\n[SECRET]");
}

TEST(SecretDetectors, PlaceholdersAreNeverMaskedAgain) {
  Masker m({}, true, true);
  for (const char* text : {"password: [SECRET]", "Bearer [SECRET]", "API_KEY=[SECRET]",
                           "passwd bob [SECRET]", "sshpass -p '[SECRET]' ssh h",
                           "token=REDACTED&x=1", "card [CARD \u2022\u2022\u2022\u20221111]"}) {
    MaskResult r = m.mask(text);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.count, 0) << text;
  }
}

}  // namespace
}  // namespace tavrel::privacy
