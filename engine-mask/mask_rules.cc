// The tables of the mask's rules, built once on first use.
#include "engine-mask/mask_rules.h"

#include "engine-core/regex_unicode.h"
#include "engine-mask/mask_data.h"

namespace tavrel::engine {

namespace {

constexpr PyRegexFlags kIgnoreCase = PyRegexFlags::ignoreCase;

// The one-pass forms of two vendor key rules. Both start with a literal after "\b" and
// then take the whole run of the class [A-Za-z0-9_\-], whose "-" lets the literal start
// again inside the run: the pattern then tries every such start and reads to the run's end
// each time. Here a start that fails rules out every later start inside the same run, whose
// run is a suffix of its own (shorter, with the same end and what follows it), so the scan
// goes on after the run; a match goes on after itself.

bool keyRunChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool isWordChar(char32_t c) {
  if (c < 128)
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  return PyRegexUnicode::word().contains(c);
}

// Where a key literal starts after "\b" (the literal begins with a word character): its
// next start at or after `from`, or npos.
size_t nextKeyStart(std::u32string_view s, std::u32string_view literal, size_t from) {
  for (size_t p = s.find(literal, from); p != std::u32string_view::npos;
       p = s.find(literal, p + 1)) {
    if (p == 0 || !isWordChar(s[p - 1])) return p;
  }
  return std::u32string_view::npos;
}

size_t keyRunEnd(std::u32string_view s, size_t i) {
  while (i < s.size() && keyRunChar(s[i])) ++i;
  return i;
}

// \bsk-(?=[A-Za-z0-9_\-]*\d)[A-Za-z0-9_\-]{16,}: the run after "sk-" is at least 16 long
// and holds an ASCII digit, or is followed by a digit of another script (\d is Unicode's).
MaskOracle::Spans aiKeySpans(std::u32string_view s) {
  MaskOracle::Spans out;
  for (size_t p = nextKeyStart(s, U"sk-", 0); p != std::u32string_view::npos;) {
    const size_t from = p + 3, end = keyRunEnd(s, from);
    bool digit = end < s.size() && PyRegexUnicode::digit().contains(s[end]);
    for (size_t i = from; i < end && !digit; ++i) digit = s[i] >= '0' && s[i] <= '9';
    if (digit && end - from >= 16) out.emplace_back(p, end);
    p = nextKeyStart(s, U"sk-", end);
  }
  return out;
}

// \beyJ[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{5,}: three runs of five
// or more, the first after "eyJ", joined by single dots ("." is not in the class, so each
// run is taken whole).
MaskOracle::Spans jwtSpans(std::u32string_view s) {
  MaskOracle::Spans out;
  for (size_t p = nextKeyStart(s, U"eyJ", 0); p != std::u32string_view::npos;) {
    const size_t first = keyRunEnd(s, p + 3);
    size_t end = first, from = p + 3;
    bool ok = true;
    for (int part = 0; ok && part < 3; ++part) {
      if (part > 0) {
        ok = end < s.size() && s[end] == '.';
        from = end + 1;
        end = ok ? keyRunEnd(s, from) : end;
      }
      ok = ok && end - from >= 5;
    }
    if (ok) out.emplace_back(p, end);
    p = nextKeyStart(s, U"eyJ", ok ? end : first);
  }
  return out;
}

// Every pattern is fixed text that compiles; a failure here is a build defect and stops the
// process at first use.
MaskOracle::Patterns buildPatterns() {
  return MaskOracle::Patterns{
      PyRegex(R"re(-----BEGIN ([A-Z0-9 ]{3,40})-----(?s:.*?)(?:-----END \1-----|\Z))re"),
      PyRegex(R"re((data:[\w.+\-]+/[\w.+\-]+(?:;[\w.+\-]+=[\w.+\-]+)*;base64,)[A-Za-z0-9+/]{16,)re"
              R"re(}={0,2})re"),
      PyRegex(R"re((?<![\w\-])(?:\d{1,2}[.)]?\s+)?[a-z]{3,8}(?:[\s,]+(?:\d{1,2}[.)]?\s+)?[a-z]{)re"
              R"re(3,8}){11,}(?![\w\-]))re"),
      {
          {"key", PyRegex(R"re(\bsk-(?=[A-Za-z0-9_\-]*\d)[A-Za-z0-9_\-]{16,})re"), aiKeySpans},
          {"key", PyRegex(R"re(\b[sper]k_(?:live|test)_[A-Za-z0-9]{10,})re")},
          {"key", PyRegex(R"re(\bwhsec_[A-Za-z0-9+/=]{20,})re")},
          {"key", PyRegex(R"re(\bgh[pousr]_[A-Za-z0-9]{20,})re")},
          {"key", PyRegex(R"re(\bgithub_pat_[A-Za-z0-9_]{20,})re")},
          {"key", PyRegex(R"re(\bglpat-[A-Za-z0-9_\-]{20,})re")},
          {"key", PyRegex(R"re(\bxox[abeoprs]-[A-Za-z0-9\-]{10,})re")},
          {"key", PyRegex(R"re(\bxapp-\d-[A-Za-z0-9\-]{10,})re")},
          {"webhook",
           PyRegex(
               R"re(\bhooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9/_\-]{10,})re")},
          {"webhook",
           PyRegex(
               R"re(\b(?:ptb\.|canary\.)?discord(?:app)?\.com/api/webhooks/\d+/[A-Za-z0-9_\-]{20)re"
               R"re(,})re")},
          {"key", PyRegex(R"re((?<![\w:])\d{6,12}:AA[A-Za-z0-9_\-]{30,40}(?![A-Za-z0-9_\-]))re")},
          {"key",
           PyRegex(
               R"re(\b[MNO][A-Za-z0-9_\-]{23,27}\.[A-Za-z0-9_\-]{6,7}\.[A-Za-z0-9_\-]{27,40}(?![)re"
               R"re(A-Za-z0-9_\-]))re")},
          {"key", PyRegex(R"re(\b(?:secret|ntn)_[A-Za-z0-9]{32,})re")},
          {"key", PyRegex(R"re(\blin_(?:api|oauth)_[A-Za-z0-9]{32,})re")},
          {"key", PyRegex(R"re(\bsb_(?:secret|publishable)_[A-Za-z0-9_\-]{20,})re")},
          {"key", PyRegex(R"re(\b(?:AC|SK)[0-9a-f]{32}\b)re")},
          {"key", PyRegex(R"re(\bSG\.[A-Za-z0-9_\-]{16,32}\.[A-Za-z0-9_\-]{30,50})re")},
          {"key",
           PyRegex(
               R"re(\bre_(?=[A-Za-z0-9_]*\d)(?=[A-Za-z0-9_]*[A-Z])[A-Za-z0-9]{6,}_[A-Za-z0-9]{16)re"
               R"re(,})re")},
          {"key", PyRegex(R"re(\bhf_[A-Za-z0-9]{30,})re")},
          {"key", PyRegex(R"re(\bnpm_[A-Za-z0-9]{36}\b)re")},
          {"key", PyRegex(R"re(\bpypi-[A-Za-z0-9_\-]{50,})re")},
          {"key", PyRegex(R"re(\bshp(?:at|ca|pa|ss)_[A-Fa-f0-9]{32}\b)re")},
          {"key", PyRegex(R"re(\bGOCSPX-[A-Za-z0-9_\-]{20,})re")},
          {"key", PyRegex(R"re(\bya29\.[A-Za-z0-9_\-]{20,})re")},
          {"key", PyRegex(R"re(\bAIza[0-9A-Za-z_\-]{35})re")},
          {"key", PyRegex(R"re(\b(?:AKIA|ASIA)[0-9A-Z]{16}\b)re")},
          {"key", PyRegex(R"re(\bAGE-SECRET-KEY-1[0-9A-Z]{50,})re")},
          {"key",
           PyRegex(
               R"re(\b[a-z]{2,10}_(?=[A-Za-z0-9]*\d)(?=[A-Za-z0-9]*[A-Z])(?=[A-Za-z0-9]*[a-z])[A)re"
               R"re(-Za-z0-9]{16,}\b)re")},
          {"jwt", PyRegex(R"re(\beyJ[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{5,})re"),
           jwtSpans},
          {"jwt",
           PyRegex(
               R"re((?<![A-Za-z0-9_\-.])[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-])re"
               R"re({16,}(?![A-Za-z0-9_\-]))re")},
      },
      PyRegex(R"re(\b([a-zA-Z][a-zA-Z0-9+.\-]{1,20}://)([^\s:/?#@\[\]]*):([^\s/?#@]+)@)re"),
      PyRegex(R"re((?i)([?&#;](?:access_token|id_token|refresh_token|auth_token|token|api_?key|)re"
              R"re(apikey|key|secret|client_secret|password|passwd|pwd|pass|sig|signature|)re"
              R"re(x-amz-signature|x-amz-credential|x-amz-security-token|code|)re"
              R"re(auth)=)(?!\[masked:)([^&#\s\"'<>]+))re"),
      PyRegex(R"re((?i)\b((?:proxy-)?authorization[\"']?\s*[:=]\s*[\"']?(?:bearer|basic|token|)re"
              R"re(digest|bot)?\s*)(?!\[masked:)([^\s\"',;]{8,})|)re"
              R"re(\b((?:set-)?cookie[\"']?\s*:\s*[\"']?)(?!\s|\[masked:)([^\n\"']{8,}))re"),
      PyRegex(R"re(\b((?:[Bb]earer|BEARER)\s+)(?=[A-Za-z0-9\-._~+/]*[\d=])([A-Za-z0-9\-._~+/]{1)re"
              R"re(6,}=*))re"),
      PyRegex(R"re((?<![\w\-])([\"']?)(?=[\w.\-]{0,62}?(?i:pass|pwd|pw\b|secret|token|key|cred|)re"
              R"re(auth|dsn|парол|ключ|токен|секрет))((?:[^\W\d]|_)[\w.\-]{0,62}?)\1(\s*(?::=|)re"
              R"re(=>|=|:)\s*)(?![=>])(\"[^\"\n]*\"|'[^'\n]*'|[^\s,;&#\"'<>(){}\[\]]+))re"),
      PyRegex(R"re((?i)pass|pwd|pw\b|secret|token|key|cred|auth|dsn|парол|ключ|токен|секрет)re"),
      PyRegex(R"re((?im)(?<![\w:])(?:passwords?|passwd|pwd|passcode|passphrase|парол\w*|creds|)re"
              R"re(credentials|креды|учётк\w*|учетк\w*|(?<!last )(?:логин\w*|)re"
              R"re(logins?)(?=\s*(?:[:=]|$|и\s+парол|and\s+pass|/\s*pass)))(?!\w))re"),
      PyRegex(R"re((?i)(?:passwords?|passwd|pwd|pass|passcode|passphrase|парол\w*)\s*[:=]\s*$)re"),
      PyRegex(R"re((?m)^[ \t]*([A-Za-z0-9+/]{40,}={0,2})[ \t]*$)re"),
      PyRegex(R"re((?<![A-Za-z0-9/+=._\-])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=._\-]))re"),
      PyRegex(R"re((?<![0-9A-Za-z])[0-9a-fA-F]{32,}(?![0-9A-Za-z]))re"),
      PyRegex(R"re((?<![A-Za-z0-9+_\-])[A-Za-z0-9+_\-]{32,}={0,2}(?![A-Za-z0-9+_\-]))re"),
      PyRegex(R"re((?<![A-Za-z0-9+/_\-.@#])[A-Za-z0-9]{20,31}(?![A-Za-z0-9+/_\-.@]))re"),
      PyRegex(R"re(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,4})?\b)re"),
      PyRegex(R"re((?<![\d\-])(?:\d{13,19}|\d{4}(?:[ \-]\d{4}){2}[ \-]\d{1,7}|)re"
              R"re(\d{4}[ \-]\d{6}[ \-]\d{5})(?![\d\-]))re"),
      PyRegex(R"re((?i)((?<!masked:)\b(?:code|код\w*|otp|verification|подтвержд\w*|passcode|)re"
              R"re(one[- ]time|2fa|pin)\b[^\d\n]{0,12})(\d{4,8})(?!\d))re"),
      PyRegex(R"re((?i)(?<!\d)(\d{4,8})(?!\d)([^\d\n]{0,12}(?:is your|ваш код|code\b|код\b)))re"),
      PyRegex(R"re((?<![\w+(])(\+?\(?\d[\d \-().]{7,18}\d)(?![\w]))re"),
      PyRegex(R"re(\S{15})re"),
      PyRegex(R"re(\d)re"),
      PyRegex(R"re([$%]\{?[\w.\-:]+\}?|\$\{\{.*\}\}|\{\{.*\}\}|<[^>]*>|[*•●·x.…_\-]+|\[[^\]]*\])re",
              kIgnoreCase),
      PyRegex(R"re([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)+)re"),
      PyRegex(R"re((?:[a-z]+|\d+)(?:[-_.](?:[a-z]+|\d+))+)re"),
      PyRegex(R"re([A-Z]?[a-z\u0400-\u04ff]+|[A-Z]+(?![a-z])|\d+)re"),
      PyRegex(R"re(v?\d+(?:\.\d+)+[\w.+\-]*)re", kIgnoreCase),
      PyRegex(R"re(\d{1,4}(?:[:./\-]\d{1,4})+(?:am|pm)?)re", kIgnoreCase),
      PyRegex(R"re(\d{4}-\d{2}-\d{2}|\d{1,2}\.\d{1,2}\.\d{2,4})re"),
      PyRegex(R"re((?<![0-9A-Za-z])[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-)re"
              R"re([0-9a-fA-F]{12}(?![0-9A-Za-z]))re"),
      PyRegex(R"re([A-Z]?[a-z]{3,})re"),
      PyRegex(R"re(code(?!x)|otp|mfa|2fa|pin\b|passcode|passphrase|password|passwd|token|)re"
              R"re(secret|cvv|cvc|security|verif|api[ _\-]?key|access key|private key|)re"
              R"re(seed (?:phrase|words?)|mnemonic|recovery (?:phrase|code|key)|код|пароль|пин|)re"
              R"re(ключ|токен|секрет)re",
              kIgnoreCase),
      PyRegex(R"re(\b(?:zip|postal|post|promo|coupon|discount|area|country)[ _\-]?codes?\b|)re"
              R"re(\bbar[ _\-]?codes?\b|промокод\w*|\bкод\w*\s+(?:страны|города|региона)\b)re",
              kIgnoreCase),
      PyRegex(R"re(^[\s\-]*\d(?:[\s\-]*\d){3,7}[\s\-]*$)re"),
      PyRegex(R"re([\w.+-]+@[\w-]+\.[\w.-]+)re"),
      PyRegex(R"re(\d{6,})re"),
      PyRegex(R"re(\s+)re"),
      PyRegex(R"re((?i)(?:^|[\s\-—–|(\[·:])(?:incognito|private browsing|inprivate|инкогнито|)re"
              R"re(приватный просмотр|приватное окно)[)\]]?\s*$)re"),
      PyRegex(R"re((?i)^\s*(?:incognito|private browsing|inprivate|инкогнито|режим инкогнито|)re"
              R"re(приватный просмотр|приватное окно)\s*$)re")};
}

MaskOracle::WordSet setOf(std::initializer_list<const char*> items) {
  MaskOracle::WordSet out;
  for (const char* item : items) out.insert(item);
  return out;
}

}  // namespace

const MaskOracle::Patterns& MaskOracle::patterns() {
  static const Patterns* p = new Patterns(buildPatterns());
  return *p;
}

const MaskOracle::Words& MaskOracle::words() {
  static const Words* w = new Words{
      setOf({"pass", "passcode", "passphrase", "passwd", "password", "pw", "pwd", "pword",
             "паролем", "пароль", "пароля"}),
      setOf({"accesskey", "accesstoken", "apikey", "auth", "authtoken", "bearer", "clientsecret",
             "credential", "credentials", "creds", "dsn", "privatekey", "secret", "secretkey",
             "token", "ключ", "секрет", "токен"}),
      setOf({"cache", "composite", "dedup",   "dict",        "dom",    "foreign",   "group",
             "hash",  "hot",       "i18n",    "idempotency", "index",  "item",      "kv",
             "list",  "lookup",    "map",     "object",      "order",  "partition", "primary",
             "pub",   "public",    "query",   "range",       "react",  "redis",     "row",
             "s3",    "sort",      "storage", "translation", "unique", "url"}),
      setOf({"any",    "bool",     "boolean",  "empty",     "env",      "false",
             "hidden", "int",      "masked",   "nil",       "no",       "none",
             "null",   "number",   "off",      "on",        "optional", "password",
             "pwd",    "redacted", "required", "secret",    "str",      "string",
             "text",   "token",    "true",     "undefined", "yes"}),
      setOf({"attachmentId",
             "auth_config_id",
             "bot_id",
             "calendarId",
             "calendar_id",
             "channel",
             "client_msg_id",
             "connected_account_id",
             "etag",
             "event_id",
             "historyId",
             "iCalUID",
             "id",
             "internalDate",
             "labelIds",
             "label_ids",
             "log_id",
             "messageId",
             "message_id",
             "parent_user_id",
             "recurringEventId",
             "recurring_event_id",
             "sk",
             "team",
             "team_id",
             "threadId",
             "thread_id",
             "thread_ts",
             "trigger_id",
             "ts",
             "user",
             "user_id",
             "webhook_id"}),
      setOf({"button", "group", "image", "text"}),
  };
  return *w;
}

const MaskInline::Patterns& MaskInline::patterns() {
  static const Patterns* p = new Patterns{PyRegex(R"re(\d)re"),
                                          PyRegex(R"re([a-z])re"),
                                          PyRegex(R"re([A-Z])re"),
                                          PyRegex(R"re([A-Za-z])re"),
                                          PyRegex(R"re([^\W\d_])re"),
                                          PyRegex(R"re(\D)re"),
                                          PyRegex(R"re(\s+)re"),
                                          PyRegex(R"re(\S+)re"),
                                          PyRegex(R"re([A-Za-z_][A-Za-z_]*)re"),
                                          PyRegex(R"re([!@#$%&*?])re"),
                                          PyRegex(R"re([a-z]+)re"),
                                          PyRegex(R"re([_\-]+)re"),
                                          PyRegex(R"re([A-Za-z][a-z]*\d*|\d+|[A-Z]+\d*)re"),
                                          PyRegex(R"re(\+?\d+)re"),
                                          PyRegex(R"re(\d+)re"),
                                          PyRegex(R"re([ \-()])re")};
  return *p;
}

std::string_view MaskSeed::text() { return kSeedWordsText; }

const MaskOracle::WordSet& MaskSeed::words() {
  static const MaskOracle::WordSet* set = [] {
    auto* out = new MaskOracle::WordSet();
    std::string_view rest = kSeedWordsText;
    while (!rest.empty()) {
      size_t cut = rest.find_first_of(" \n");
      std::string_view word = rest.substr(0, cut);
      if (!word.empty()) out->insert(std::string(word));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    return out;
  }();
  return *set;
}

}  // namespace tavrel::engine
