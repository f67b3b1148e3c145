#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace vostrel::app {

// The one height of every page's bar.
inline constexpr int kBarHeight = 56;
// The property that marks a widget as a page's bar, for the checks that every page has one.
inline constexpr const char* kBarProperty = "vostrelPageBar";

// The standard bar on top of a pushed page: the back control, the page's title, and room at the
// right for the page's own actions, the "more" control last. The back control asks the page's
// navigator to go back, as Esc does, so a page's back handlers (unsaved changes, select mode)
// still get their say.
class AppBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kBackName = "appBarBack";
  static constexpr const char* kMoreName = "appBarMore";
  // The one "more" glyph of every bar.
  static constexpr const char* kMoreGlyph = "\u22EE";

  explicit AppBar(const QString& title, QWidget* parent = nullptr);

  QToolButton* back() const { return back_; }
  QLabel* title() const { return title_; }
  // The bar's row: the back control, the title, then whatever the page adds.
  QHBoxLayout* row() const { return row_; }
  // Puts `action` at the right end of the row, before the "more" control when there is one.
  void addAction(QWidget* action);
  // The bar's "more" control, made on first call and kept last in the row.
  QToolButton* more();

 private:
  QToolButton* back_;
  QLabel* title_;
  QHBoxLayout* row_;
  QToolButton* more_ = nullptr;
};

// The bar's back control alone, for a page whose own header row already holds its title. A click
// runs `onBack` when given (a page that must do something first), else the navigator's back.
QToolButton* makeBackButton(QWidget* parent, std::function<void()> onBack = {});
// The bar's "more" control alone, for a page whose header row is its own.
QToolButton* makeMoreButton(QWidget* parent);
// The bar's title label alone.
QLabel* makeBarTitle(const QString& title, QWidget* parent);
// Lays out a page's own header row as the bar does, so hand-built rows line up with it.
void styleBarRow(QHBoxLayout* row);
// Gives a page's own bar the bar's height and surface, so hand-built bars look like the standard one.
void styleBar(QWidget* bar);

}  // namespace vostrel::app
