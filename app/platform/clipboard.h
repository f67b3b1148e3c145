#pragma once

#include <QString>

namespace vostrel::app::platform {

// The system clipboard as the screens use it. A copy counts only when the text reads back:
// another program may own the clipboard, or there may be none (a bare X server).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts `text` on the clipboard and reads it back; false when what is there differs.
  virtual bool setText(const QString& text) = 0;
  virtual QString text() const = 0;
};

// Over QGuiApplication's clipboard.
class SystemClipboard final : public Clipboard {
 public:
  bool setText(const QString& text) override;
  QString text() const override;
};

}  // namespace vostrel::app::platform
