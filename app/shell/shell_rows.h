#pragma once

#include <QString>

#include "app/ui/theme.h"

class QLabel;
class QVBoxLayout;
class QWidget;

// The row and section layout shared by the settings window's tabs.
namespace vostrel::app::shell_rows {

// Body-size semibold title with 8 px below.
void section(QVBoxLayout* column, const QString& title, QWidget* parent);
// A 76 px muted label column, the selectable value filling the rest, then `action`.
QLabel* row(QVBoxLayout* column, const QString& label, const QString& value, QWidget* parent, const char* name,
            QWidget* action = nullptr);
// Caption-size text in the role's colour, wrapped.
QLabel* note(const QString& text, theme::TextRole role, QWidget* parent);

}  // namespace vostrel::app::shell_rows
