#include "privacy/exclusions.h"

#include "platform/text.h"
#include "privacy/mask_engine.h"
#include "privacy/text_util.h"
#include "privacy/url_redaction.h"

namespace tavrel::privacy {

namespace {

std::vector<ExclusionRule> rules(ExclusionKind kind, std::initializer_list<const char*> patterns) {
  std::vector<ExclusionRule> out;
  for (const char* p : patterns) out.push_back(ExclusionRule{std::nullopt, kind, p, true});
  return out;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The domain rule test: the domain equals the pattern (without a leading "*." and then a
// leading ".") or ends with "." and the pattern.
bool domainRuleFires(const CompiledExclusionRule& r, const std::string& domain) {
  std::string_view p = r.normalizedPattern;
  if (hasPrefix(p, "*.")) p.remove_prefix(2);
  if (hasPrefix(p, ".")) p.remove_prefix(1);
  if (p.empty()) return false;
  if (domain == p) return true;
  return domain.size() > p.size() && domain.compare(domain.size() - p.size(), p.size(), p) == 0 &&
         domain[domain.size() - p.size() - 1] == '.';
}

}  // namespace

std::string_view rawValue(ExclusionKind kind) { return enumText(kind); }

std::optional<ExclusionKind> exclusionKindFromRaw(std::string_view raw) {
  return enumFromText<ExclusionKind>(raw);
}

// ---- Built-in lists ----------------------------------------------------------------------

const std::vector<ExclusionRule>& BuiltinExclusions::appRules() {
  static const auto* r = new std::vector<ExclusionRule>(rules(
      ExclusionKind::app,
      {"com.1password.1password", "com.agilebits.onepassword7", "com.bitwarden.desktop",
       "com.apple.keychainaccess", "com.apple.Passwords", "com.lastpass.LastPass",
       "com.dashlane.dashlanephonefinal", "com.apple.SecurityAgent", "com.apple.ScreenSharing",
       "com.apple.RemoteDesktop", "com.teamviewer.TeamViewer", "com.anydesk.anydesk",
       "com.microsoft.rdc.macos", "com.realvnc.vncviewer", "com.jumpdesktop.JumpDesktopMac",
       "com.splashtop.splashtopBusiness", "com.rustdesk.RustDesk", "com.parsec.parsec"}));
  return *r;
}

const std::vector<ExclusionRule>& BuiltinExclusions::domainRules() {
  static const auto* r = new std::vector<ExclusionRule>(
      rules(ExclusionKind::domain,
            {
                "chase.com",                  // Chase
                "bankofamerica.com",          // Bank of America
                "wellsfargo.com",             // Wells Fargo
                "citi.com",                   // Citi
                "citibank.com",               // Citibank
                "capitalone.com",             // Capital One
                "usbank.com",                 // U.S. Bank
                "pnc.com",                    // PNC
                "truist.com",                 // Truist
                "americanexpress.com",        // American Express
                "discover.com",               // Discover
                "schwab.com",                 // Charles Schwab
                "fidelity.com",               // Fidelity
                "vanguard.com",               // Vanguard
                "ally.com",                   // Ally
                "revolut.com",                // Revolut
                "monzo.com",                  // Monzo
                "starlingbank.com",           // Starling Bank
                "n26.com",                    // N26
                "wise.com",                   // Wise
                "hsbc.com",                   // HSBC
                "barclays.co.uk",             // Barclays
                "lloydsbank.com",             // Lloyds Bank
                "natwest.com",                // NatWest
                "santander.com",              // Santander
                "db.com",                     // Deutsche Bank
                "commerzbank.de",             // Commerzbank
                "ing.com",                    // ING
                "bnpparibas.com",             // BNP Paribas
                "societegenerale.com",        // Société Générale
                "unicredit.it",               // UniCredit
                "rabobank.nl",                // Rabobank
                "nordea.com",                 // Nordea
                "swedbank.com",               // Swedbank
                "ubs.com",                    // UBS
                "kaspi.kz",                   // Kaspi
                "halykbank.kz",               // Halyk Bank
                "jusan.kz",                   // Jusan
                "forte.bank",                 // ForteBank
                "sberbank.ru",                // Sberbank
                "tinkoff.ru",                 // Tinkoff
                "alfabank.ru",                // Alfa-Bank
                "vtb.ru",                     // VTB
                "paypal.com",                 // PayPal
                "dashboard.stripe.com",       // Stripe dashboard
                "venmo.com",                  // Venmo
                "cash.app",                   // Cash App
                "coinbase.com",               // Coinbase
                "binance.com",                // Binance
                "kraken.com",                 // Kraken
                "accounts.google.com",        // Google account sign-in
                "login.microsoftonline.com",  // Microsoft work and school sign-in
                "appleid.apple.com",          // Apple ID
                "account.apple.com",          // Apple Account
                "auth0.com",                  // Auth0
                "okta.com",                   // Okta
                "login.live.com",             // Microsoft personal account sign-in
                "signin.aws.amazon.com",      // AWS console sign-in
                "remotedesktop.google.com",   // Google remote desktop
            }));
  return *r;
}

const std::vector<ExclusionRule>& BuiltinExclusions::titleRules() {
  static const auto* r = new std::vector<ExclusionRule>(
      rules(ExclusionKind::titlePattern,
            {R"(\bsign in\b)", R"(\blog in\b)", R"(\blogin\b)", R"(\bpassword\b)",
             R"(\btwo-factor\b|\b2fa\b|\bverification code\b)", R"(\bprivate browsing\b)",
             R"(\(incognito\))"}));
  return *r;
}

const std::vector<ExclusionRule>& BuiltinExclusions::allRules() {
  static const auto* r = [] {
    auto* all = new std::vector<ExclusionRule>(appRules());
    all->insert(all->end(), domainRules().begin(), domainRules().end());
    all->insert(all->end(), titleRules().begin(), titleRules().end());
    return all;
  }();
  return *r;
}

const std::vector<CompiledExclusionRule>& BuiltinExclusions::compiledAppRules() {
  static const auto* r =
      new std::vector<CompiledExclusionRule>(ExclusionEngine::compile(appRules()));
  return *r;
}
const std::vector<CompiledExclusionRule>& BuiltinExclusions::compiledDomainRules() {
  static const auto* r =
      new std::vector<CompiledExclusionRule>(ExclusionEngine::compile(domainRules()));
  return *r;
}
const std::vector<CompiledExclusionRule>& BuiltinExclusions::compiledTitleRules() {
  static const auto* r =
      new std::vector<CompiledExclusionRule>(ExclusionEngine::compile(titleRules()));
  return *r;
}

const std::vector<std::string>& BuiltinExclusions::authHostPrefixes() {
  static const auto* v =
      new std::vector<std::string>{"login.", "auth.", "sso.", "accounts.", "id.", "signin."};
  return *v;
}

const std::vector<std::string>& BuiltinExclusions::authPathFragments() {
  static const auto* v = new std::vector<std::string>{"/login",    "/signin", "/sign-in", "/oauth",
                                                      "/password", "/2fa",    "/mfa",     "/reset"};
  return *v;
}

// ---- Engine ------------------------------------------------------------------------------

std::vector<CompiledExclusionRule> ExclusionEngine::compile(
    const std::vector<ExclusionRule>& rules) {
  std::vector<CompiledExclusionRule> out;
  out.reserve(rules.size());
  for (const ExclusionRule& r : rules) {
    CompiledExclusionRule c{r, platform::lowercased(r.pattern), nullptr};
    if (r.kind == ExclusionKind::titlePattern) {
      c.regex = platform::Regex::tryCompile(r.pattern, platform::RegexFlags::caseInsensitive);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> ExclusionEngine::normalizedDomain(
    const std::optional<std::string>& domain, const std::optional<std::string>& url) {
  std::string d;
  if (domain && !domain->empty()) {
    d = platform::lowercased(*domain);
    if (hasPrefix(d, "www.")) d.erase(0, 4);
    while (!d.empty() && d.back() == '.') d.pop_back();
  } else {
    std::optional<std::string> host = URLNormalization::host(url);
    if (!host) return std::nullopt;
    d = *host;
    if (hasPrefix(d, "www.")) d.erase(0, 4);
  }
  if (d.empty()) return std::nullopt;
  return d;
}

std::optional<ExclusionMatch> ExclusionEngine::authURLMatch(const std::string& url) {
  std::optional<std::string> host = URLNormalization::host(url);
  if (!host) return std::nullopt;
  for (const std::string& prefix : BuiltinExclusions::authHostPrefixes()) {
    if (hasPrefix(*host, prefix)) {
      return ExclusionMatch{ExclusionRule{std::nullopt, ExclusionKind::domain, prefix, true},
                            "builtin url rule: auth host prefix " + prefix};
    }
  }
  std::optional<std::string> path = URLNormalization::path(url);
  if (!path || path->empty()) return std::nullopt;
  std::string lowered = platform::lowercased(*path);
  for (const std::string& fragment : BuiltinExclusions::authPathFragments()) {
    if (lowered.find(fragment) != std::string::npos) {
      return ExclusionMatch{ExclusionRule{std::nullopt, ExclusionKind::domain, fragment, true},
                            "builtin url rule: auth path " + fragment};
    }
  }
  return std::nullopt;
}

bool ExclusionEngine::globMatches(const std::string& pattern, const std::string& text) {
  if (pattern.find_first_of("*?") == std::string::npos) return pattern == text;
  std::vector<std::string_view> p = platform::graphemes(pattern);
  std::vector<std::string_view> t = platform::graphemes(text);
  const std::string_view star("*"), question("?");
  size_t pi = 0, ti = 0;
  std::optional<size_t> starAt;
  size_t triedAt = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == question || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == star) {
      starAt = pi;
      triedAt = ti;
      ++pi;
    } else if (starAt) {
      pi = *starAt + 1;
      ti = ++triedAt;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == star) ++pi;
  return pi == p.size();
}

namespace {

// Whether a title rule fires; a user rule whose match fails reports it through `failed`.
bool titleRuleFires(const CompiledExclusionRule& r, const icu::UnicodeString& title, bool& failed) {
  failed = false;
  if (!r.regex) return false;
  platform::MatchLimits limits;
  if (!r.rule.builtin) limits.timeLimit = kUserExpressionTimeLimit;
  try {
    return r.regex->search(title, limits);
  } catch (const platform::RegexError&) {
    failed = true;
    return true;
  }
}

}  // namespace

std::optional<ExclusionMatch> ExclusionEngine::evaluate(
    const std::string& appBundleID, const std::optional<std::string>& appName,
    const std::optional<std::string>& url, const std::optional<std::string>& domain,
    const std::optional<std::string>& windowTitle,
    const std::vector<CompiledExclusionRule>& userRules) {
  std::string bundle = platform::lowercased(appBundleID);
  std::optional<std::string> name;
  if (appName) name = platform::lowercased(*appName);
  std::optional<std::string> normalized = normalizedDomain(domain, url);
  bool hasTitle = windowTitle && !windowTitle->empty();
  icu::UnicodeString title;
  if (hasTitle) title = platform::toUTF16(*windowTitle);

  for (const CompiledExclusionRule& r : BuiltinExclusions::compiledAppRules()) {
    if (r.normalizedPattern == bundle)
      return ExclusionMatch{r.rule, "builtin app rule: " + r.rule.pattern};
  }
  if (normalized) {
    for (const CompiledExclusionRule& r : BuiltinExclusions::compiledDomainRules()) {
      if (domainRuleFires(r, *normalized))
        return ExclusionMatch{r.rule, "builtin domain rule: " + r.rule.pattern};
    }
  }
  if (url) {
    if (auto m = authURLMatch(*url)) return m;
  }
  if (hasTitle) {
    for (const CompiledExclusionRule& r : BuiltinExclusions::compiledTitleRules()) {
      bool failed;
      if (titleRuleFires(r, title, failed))
        return ExclusionMatch{r.rule, "builtin title rule: " + r.rule.pattern};
    }
  }
  for (const CompiledExclusionRule& r : userRules) {
    switch (r.rule.kind) {
      case ExclusionKind::app:
        if (globMatches(r.normalizedPattern, bundle) ||
            (name && globMatches(r.normalizedPattern, *name)))
          return ExclusionMatch{r.rule, "user app rule: " + r.rule.pattern};
        break;
      case ExclusionKind::domain:
        if (normalized && domainRuleFires(r, *normalized))
          return ExclusionMatch{r.rule, "user domain rule: " + r.rule.pattern};
        break;
      case ExclusionKind::titlePattern:
        if (hasTitle) {
          bool failed;
          if (titleRuleFires(r, title, failed)) {
            return ExclusionMatch{
                r.rule,
                (failed ? "user title rule timed out: " : "user title rule: ") + r.rule.pattern};
          }
        }
        break;
    }
  }
  return std::nullopt;
}

ExclusionPolicy::ExclusionPolicy(std::vector<ExclusionRule> userRules)
    : userRules_(std::move(userRules)), compiled_(ExclusionEngine::compile(userRules_)) {}

}  // namespace tavrel::privacy
