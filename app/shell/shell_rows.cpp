/*
 * Builds the titles, label-and-value rows and notes of a page laid out in one column. section()
 * and row() add themselves to the column, while note() only returns its label, which the caller
 * has to place.
 */
#include "app/shell/shell_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/line_breaks.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app::shell_rows {

void section(QVBoxLayout* column, const QString& title, QWidget* parent) {
  auto* label = plainLabel(title, parent);
  label->setFont(theme::font(theme::Type::body, 600));
  column->addWidget(label);
  column->addSpacing(8);
}

QLabel* row(QVBoxLayout* column, const QString& label, const QString& value, QWidget* parent, const char* name,
            QWidget* action) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 4, 0, 4);
  auto* key = plainLabel(label, parent);
  // The fixed width lines the values up from row to row, also where the label is empty.
  key->setFixedWidth(76);
  key->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(key, theme::TextRole::secondary);
  key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* text = plainLabel(value, parent);
  // The name goes on the value and not on the key, so a lookup by object name finds the text that
  // changes.
  text->setObjectName(name);
  text->setFont(theme::font(theme::Type::caption));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // At the top as the key is: an action taller than the text makes the row taller, and a centred value
  // would then sit below its key.
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  line->addWidget(key);
  line->addWidget(text, 1);
  if (action) line->addWidget(action, 0, Qt::AlignTop);
  column->addLayout(line);
  return text;
}

QLabel* note(const QString& text, theme::TextRole role, QWidget* parent) {
  auto* label = wordWrapLabel(text, parent);
  label->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(label, role);
  return label;
}

}  // namespace vostrel::app::shell_rows
