// The stand-in for the platform's user defaults: one JSON object per suite, kept in
// `<support directory>/Preferences/<suite>.json`.
//
// Every read opens the file and takes a shared POSIX lock on it; a write takes an
// exclusive lock on a sibling lock file, reads the current object, changes one key and
// replaces the file atomically (temporary file, fsync, rename), so readers never see a
// half-written file and concurrent writers do not lose each other's keys. A missing or
// unreadable file reads as an empty suite.
//
//   UserDefaults defaults("com.example.app");
//   if (auto mode = defaults.string("list_mode")) ...
//   defaults.set("list_mode", json::Value("legacy"));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/platform_errors.h"

namespace tavrel::platform {

class UserDefaults {
 public:
  // The suite in the support directory of the moment of the call.
  explicit UserDefaults(std::string suite);
  // A suite kept in an explicit file (tests).
  static UserDefaults atPath(std::string path);

  // Typed getters: none when the key is absent or holds another type. `integer` accepts
  // a whole number (a double with no fraction within 64 bits counts), `real` any number.
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<int64_t> integer(const std::string& key) const;
  std::optional<double> real(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  // A list whose every element is a string; none otherwise.
  std::optional<std::vector<std::string>> stringList(const std::string& key) const;
  // The raw value under `key`.
  std::optional<json::Value> value(const std::string& key) const;

  // Sets `key` (a null value removes it). Throws `UserDefaultsError` when the file cannot
  // be written.
  void set(const std::string& key, const json::Value& value);
  void remove(const std::string& key) { set(key, json::Value()); }

  const std::string& path() const { return path_; }

 private:
  UserDefaults() = default;
  json::Value load() const;
  std::string path_;
};

}  // namespace tavrel::platform
