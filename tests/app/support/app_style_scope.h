#pragma once

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "app/ui/theme.h"
#include "app/ui/theme_style.h"

namespace vostrel::testing {

// The application's own style and shared style sheet for one test, as start-up applies them (the
// test main runs without them); the previous ones come back after.
class AppStyleScope {
 public:
  AppStyleScope() : styleName_(QApplication::style()->name()), sheet_(qApp->styleSheet()) {
    QApplication::setStyle(app::theme::makeStyle());
    qApp->setStyleSheet(app::theme::styleSheet());
  }
  ~AppStyleScope() {
    qApp->setStyleSheet(sheet_);
    QApplication::setStyle(QStyleFactory::create(styleName_));
  }
  AppStyleScope(const AppStyleScope&) = delete;
  AppStyleScope& operator=(const AppStyleScope&) = delete;

 private:
  QString styleName_;
  QString sheet_;
};

}  // namespace vostrel::testing
