#include "app/shell/shell_tab.h"

#include <QString>

namespace vostrel::app {
namespace {
QString normalised(const std::optional<std::string>& value) {
  return QString::fromStdString(value.value_or("")).trimmed().toLower();
}
}  // namespace

bool shellEnvFlagEnabled(const std::optional<std::string>& value) {
  QString v = normalised(value);
  return v == "1" || v == "true" || v == "yes";
}

std::optional<ShellTab> shellTabForShowTabEnv(const std::optional<std::string>& value) {
  QString v = normalised(value);
  if (v == "user") return ShellTab::user;
  if (v == "settings") return ShellTab::settings;
  if (v == "about") return ShellTab::about;
  return std::nullopt;
}

}  // namespace vostrel::app
