/*
 * Each public function picks a log level, a role and colours, and the shared show turns them with
 * the caller's options into one bar for the host. Only the plain function reads backgroundColor;
 * the error and success ones pass fixed theme colours, so setting it there changes nothing.
 */
#include "app/widgets/app_snackbar.h"

#include <QWidget>

#include "app/core_bridge/app_logger.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
void show(QWidget* context, const QString& message, SnackRole role, std::optional<QColor> background,
          std::optional<QColor> text, const SnackBarOptions& options) {
  // The callers have logged by now, so with a null context the message is in the log but no bar
  // appears.
  if (!context) return;
  SnackBar bar;
  bar.text = message;
  bar.background = std::move(background);
  bar.foreground = std::move(text);
  // Only an unset duration becomes 4000; an explicit 0 stays 0.
  bar.durationMs = options.durationMs.value_or(4000);
  bar.margin = options.margin;
  bar.role = role;
  SnackBarHost::of(context).show(std::move(bar));
}

std::string logLine(const char* style, const QString& message) {
  return std::string("[SNACKBAR] style=") + style + " text=\"" + message.toStdString() + "\"";
}
}  // namespace

void showAppSnackBar(QWidget* context, const QString& message, SnackBarOptions options) {
  freshLogger().info(logLine("plain", message));
  show(context, message, SnackRole::plain, options.backgroundColor, std::nullopt, options);
}

void showErrorSnackBar(QWidget* context, const QString& message, SnackBarOptions options) {
  freshLogger().error(logLine("error", message));
  show(context, message, SnackRole::error, QColor::fromRgba(theme::kRed700), QColor(Qt::white), options);
}

void showSuccessSnackBar(QWidget* context, const QString& message, SnackBarOptions options) {
  freshLogger().info(logLine("success", message));
  show(context, message, SnackRole::success, QColor::fromRgba(theme::kGreen100), QColor::fromRgba(theme::kGreen900),
       options);
}

}  // namespace vostrel::app
