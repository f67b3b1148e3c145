/*
 * Turns the text of a setting into a flag or a tab, comparing it only after trimming and
 * lower-casing. The two tab lookups know different names, so a value matches at most one of them.
 */
#include "app/shell/shell_tab.h"

#include <QString>
#include <QStringList>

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

std::optional<int> mainTabForShowTabEnv(const std::optional<std::string>& value) {
  // The main navigation's tab routes without their "/", in tab order.
  static const QStringList kNames{"cockpit", "tasks", "chat", "profile"};
  // The position in the list is the result, so its order matters: " Tasks " gives 1, and an
  // unknown name gives -1, which becomes nullopt.
  const qsizetype index = kNames.indexOf(normalised(value));
  if (index < 0) return std::nullopt;
  return static_cast<int>(index);
}

}  // namespace vostrel::app
