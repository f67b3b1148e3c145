#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/support/future.h"
#include "app/ui/icons.h"
#include "app/widgets/widget_paint.h"

class QLineEdit;

// The account screens' small pieces beside the e-mail code form: the name dialog with its dice
// and the row that shows one item of the account.
namespace vostrel::app {

class AccountNameDialog final : public QWidget {
  Q_OBJECT
 public:
  // Asks the core for a random name.
  using RollName = std::function<Future<std::string>()>;
  // The trimmed name on "保存", nothing on "取消" or when dismissed.
  static Future<std::optional<std::string>> show(QWidget* parent, const QString& initialName, RollName roll);
};

struct BindingTileOptions {
  std::optional<icons::Icon> icon;
  QString title;
  std::optional<QString> subtitle;
  QWidget* trailing = nullptr;  // taken over
  std::function<void()> onTap;
  QColor iconColor = QColor::fromRgba(0xFF576B95);
};

class BindingTile final : public QWidget {
  Q_OBJECT
 public:
  explicit BindingTile(BindingTileOptions options, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  BindingTileOptions options_;
};

}  // namespace vostrel::app
