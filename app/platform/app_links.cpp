/*
 * Finds the first command-line argument whose URL scheme matches the app's, ignoring case, and
 * returns it exactly as given.
 */
#include "app/platform/app_links.h"

#include <QUrl>

namespace vostrel::app::platform {

std::optional<QString> linkFromArguments(const QStringList& arguments) {
  // Index 0 is skipped because it conventionally holds the program.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const QUrl url(argument);
    if (url.isValid() && url.scheme().compare(QLatin1String(kLinkScheme), Qt::CaseInsensitive) == 0) return argument;
  }
  return std::nullopt;
}

}  // namespace vostrel::app::platform
