#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// The one way screens show short messages: a plain, an error or a success bar on the window's
// snack bar host, each logged first.
namespace vostrel::app {

struct SnackBarOptions {
  std::optional<QColor> backgroundColor;  // plain bars only
  std::optional<std::int64_t> durationMs;  // 4 s when unset
  int margin = 0;
};

void showAppSnackBar(QWidget* context, const QString& message, SnackBarOptions options = {});
void showErrorSnackBar(QWidget* context, const QString& message, SnackBarOptions options = {});
void showSuccessSnackBar(QWidget* context, const QString& message, SnackBarOptions options = {});

}  // namespace vostrel::app
