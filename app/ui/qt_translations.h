#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own Chinese catalogue (file dialogs, message boxes, text fields' context menus).
namespace vostrel::app::theme {

// Loads Qt's zh_CN translations into `app` (once; later calls answer the same translator). Null
// when the catalogue is not installed: Qt's dialogs then stay English and nothing else changes.
QTranslator* installQtTranslations(QCoreApplication& app);

}  // namespace vostrel::app::theme
