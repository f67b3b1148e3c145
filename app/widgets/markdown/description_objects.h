#pragma once

#include <QObject>
#include <QTextObjectInterface>

#include <optional>
#include <vector>

#include "app/widgets/markdown/description_document.h"

class QPainter;

// The inline objects of rendered descriptions, registered on each document's layout.
namespace vostrel::app {

// A teammate's "@label" on its colour, a task's label in a box.
class PillObject final : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  using QObject::QObject;
  static QFont fontOf(const QTextFormat& f);
  static QString shownText(const QTextFormat& f);
  static bool isTask(const QTextFormat& f);
  QSizeF intrinsicSize(QTextDocument* doc, int pos, const QTextFormat& f) override;
  void drawObject(QPainter* p, const QRectF& rect, QTextDocument* doc, int pos, const QTextFormat& f) override;
};

// The check box of a task list item ("- [ ]", "- [x]"), in place of its bullet; it shows the
// state and takes no click.
class TaskMarkObject final : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  using QObject::QObject;
  // The room it takes before the item's text in the format `f`.
  static double widthOf(const QTextFormat& f);
  QSizeF intrinsicSize(QTextDocument* doc, int pos, const QTextFormat& f) override;
  void drawObject(QPainter* p, const QRectF& rect, QTextDocument* doc, int pos, const QTextFormat& f) override;
};

// The diagram blocks of one document, drawn by the engine's painters under their fit scale.
class DiagramObject final : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  using QObject::QObject;
  std::vector<DiagramBlock> blocks;
  std::optional<int> maxHeight;  // the surrounding cap, beside twice the width
  QSizeF intrinsicSize(QTextDocument* doc, int pos, const QTextFormat& f) override;
  void drawObject(QPainter* p, const QRectF& rect, QTextDocument* doc, int pos, const QTextFormat& f) override;
};

// "⤢ 查看大图" over the bottom right corner of a shrunk diagram.
QString viewLargeHintText();
void paintViewLargeHint(QPainter& p, const QRectF& rect);
// The sideways position of a diagram wider than its box: `at` 0…1 along the range, `shown` the
// part of the width in view.
void paintScrollTrack(QPainter& p, const QRectF& rect, double at, double shown);

}  // namespace vostrel::app
