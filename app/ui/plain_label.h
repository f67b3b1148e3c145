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
// A one-line plain-text label that ends its text with "…" where the width left to it is too
// narrow, instead of cutting it at the edge; it asks for no width of its own.
QLabel* elidedLabel(const QString& text = {}, QWidget* parent = nullptr);
// Outside text as the text of a button or an action: an "&" in it stays a character instead of
// turning the next one into a keyboard mnemonic.
QString buttonText(const QString& outside);

}  // namespace vostrel::app
