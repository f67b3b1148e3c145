#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vostrel::app::theme {

QTranslator* installQtTranslations(QCoreApplication& app) {
  // Once per application: a second call would stack a second copy of the same catalogue.
  if (auto* installed = app.findChild<QTranslator*>(QStringLiteral("qtTranslations"))) return installed;
  auto* translator = new QTranslator(&app);
  translator->setObjectName(QStringLiteral("qtTranslations"));
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

}  // namespace vostrel::app::theme
