/*
 * Asks QGuiApplication for the clipboard on every call and holds no pointer to it, so a missing
 * one gives false or an empty string.
 */
#include "app/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vostrel::app::platform {

bool SystemClipboard::setText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text);
  return clipboard->text() == text;
}

QString SystemClipboard::text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

}  // namespace vostrel::app::platform
