#pragma once

class QCoreApplication;

// Qt's own Chinese catalogue (file dialogs, message boxes, text fields' context menus).
namespace vostrel::app::theme {

// Loads Qt's zh_CN translations into `app`; false when the catalogue is not installed, in which
// case Qt's dialogs stay English and nothing else changes.
bool installQtTranslations(QCoreApplication& app);

}  // namespace vostrel::app::theme
