#pragma once

#include <QString>

#include <memory>
#include <string>

namespace vostrel::app::edit_detail {

// Tells an answer whether its screen's state still exists and is still open.
struct Guard {
  std::weak_ptr<bool> w;
  bool exists() const { return !w.expired(); }
  bool open() const {
    auto p = w.lock();
    return p && *p;
  }
};

inline QString q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace vostrel::app::edit_detail
