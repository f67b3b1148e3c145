#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vostrel::app::theme {

bool installQtTranslations(QCoreApplication& app) {
  // Once per application: a second call would stack a second copy of the same catalogue.
  if (app.property("vostrelQtTranslations").toBool()) return true;
  auto* translator = new QTranslator(&app);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  app.setProperty("vostrelQtTranslations", true);
  return true;
}

}  // namespace vostrel::app::theme
