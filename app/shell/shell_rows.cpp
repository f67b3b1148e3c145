#include "app/shell/shell_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app::shell_rows {

void section(QVBoxLayout* column, const QString& title, QWidget* parent) {
  auto* label = plainLabel(title, parent);
  label->setFont(theme::font(13, 600));
  column->addWidget(label);
  column->addSpacing(8);
}

QLabel* row(QVBoxLayout* column, const QString& label, const QString& value, QWidget* parent, const char* name,
            QWidget* action) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 4, 0, 4);
  auto* key = plainLabel(label, parent);
  key->setFixedWidth(76);
  key->setFont(theme::font(12));
  key->setStyleSheet(QStringLiteral("color: #666666;"));
  key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* text = plainLabel(value, parent);
  text->setObjectName(name);
  text->setFont(theme::font(12));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->addWidget(key);
  line->addWidget(text, 1);
  if (action) line->addWidget(action, 0, Qt::AlignTop);
  column->addLayout(line);
  return text;
}

QLabel* note(const QString& text, QRgb colour, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(theme::font(12));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name()));
  return label;
}

}  // namespace vostrel::app::shell_rows
