#pragma once

#include <QString>

#include "app/editor/auto_number_controller.h"

namespace vostrel::app {

// The markdown operations behind the description toolbar. Each changes the controller's text
// and selection in place through its value setter (heading numbering reloads from storage).
class DescriptionEditOps {
 public:
  DescriptionEditOps() = delete;

  static void insertLineStart(AutoNumberController& c, const QString& prefix);
  static void insertInline(AutoNumberController& c, const QString& marker);
  static void normalizeBulletList(AutoNumberController& c);
  static void renumberOrderedList(AutoNumberController& c);
  static void selectLines(AutoNumberController& c);
  static void deleteLines(AutoNumberController& c);
  // False when the text has no H1–H3 heading.
  static bool numberHeadings(AutoNumberController& c);

 private:
  static void rewriteListLines(AutoNumberController& c, bool ordered);
};

// The whole lines a selection touches, without the line break after the last.
struct LineSpan {
  int start = 0;
  int end = 0;
  bool operator==(const LineSpan&) const = default;
};
LineSpan coveredLines(const QString& text, int base, int extent);

}  // namespace vostrel::app
