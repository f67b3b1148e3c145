#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vostrel::app {

// A label for text that comes from outside (titles, descriptions, replies, server messages):
// always plain text. QLabel's own detection would render such text as HTML and fetch its images.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
// Makes an existing label show its text as plain text; answers the label.
QLabel* keepPlain(QLabel* label);
// Outside text as the text of a button or an action: an "&" in it stays a character instead of
// turning the next one into a keyboard mnemonic.
QString buttonText(const QString& outside);

}  // namespace vostrel::app
