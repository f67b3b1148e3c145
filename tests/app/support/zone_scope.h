#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace vostrel::testing {

// Switches the process's zone for one test and puts the previous one back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    setenv("TZ", previous_.c_str(), 1);
    tzset();
  }

 private:
  std::string previous_ = "Asia/Shanghai";
};

}  // namespace vostrel::testing
