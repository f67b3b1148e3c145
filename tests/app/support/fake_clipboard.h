#pragma once

#include "app/platform/clipboard.h"

namespace vostrel::testing {

// A clipboard in memory; `loseWrites` stands for another program taking it over at once.
class FakeClipboard final : public app::platform::Clipboard {
 public:
  bool setText(const QString& text) override {
    ++writes;
    if (!loseWrites) held = text;
    return held == text;
  }
  QString text() const override { return held; }

  QString held;
  bool loseWrites = false;
  int writes = 0;
};

}  // namespace vostrel::testing
