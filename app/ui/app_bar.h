#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vostrel::app {

// The standard bar on top of a pushed page: the back control, the page's title, and room at the
// right for the page's own actions. The back control asks the page's navigator to go back, as
// Esc does, so a page's back handlers (unsaved changes, select mode) still get their say.
class AppBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kBackName = "appBarBack";

  explicit AppBar(const QString& title, QWidget* parent = nullptr);

  QToolButton* back() const { return back_; }
  QLabel* title() const { return title_; }
  // The bar's row: the back control, the title, then whatever the page adds.
  QHBoxLayout* row() const { return row_; }

 private:
  QToolButton* back_;
  QLabel* title_;
  QHBoxLayout* row_;
};

// The bar's back control alone, for a page whose own header row already holds its title.
QToolButton* makeBackButton(QWidget* parent);

}  // namespace vostrel::app
