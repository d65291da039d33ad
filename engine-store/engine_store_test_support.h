// Shared fixtures of the engine store's tests: a temporary folder removed afterwards, a
// clock that tests move, and small helpers over the system's sqlite3 shell-free reads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine-core/engine_clock.h"
#include "engine-store/engine_store.h"

namespace tavrel::engine::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/tavrel-engine-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A clock the test moves; read by the store through a const pointer.
class TestClock final : public EngineClock {
 public:
  TestClock(double t, const char* zone) : t_(t), zone_(*TimeZone::named(zone)) {}
  double now() const override { return t_; }
  TimeZone timeZone() const override { return zone_; }
  void set(double t) { t_ = t; }

 private:
  double t_;
  TimeZone zone_;
};

// Unix time of a local wall time in the clock's zone.
inline double localTime(const TestClock& clock, int year, int month, int day, int hour,
                        int minute) {
  return clock.day().timestamp(PyNaiveDateTime{year, month, day, hour, minute, 0, 0});
}

// A clock in Europe/Berlin standing at noon of the given local day.
inline std::shared_ptr<TestClock> clockAt(int year, int month, int day) {
  auto c = std::make_shared<TestClock>(0, "Europe/Berlin");
  c->set(localTime(*c, year, month, day, 12, 0));
  return c;
}

inline int mode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace tavrel::engine::testing
