#pragma once

#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>

class QFont;
class QPainter;

// Every tag drawn as a chip (on cards, pages, sheets and the search bar's suggestions) is one pill:
// one height, padding, type and colour rule, in a regular and a compact size. Widgets and painters
// measure and draw through these, so a tag reads the same wherever it stands.
namespace vostrel::app::ui {

enum class TagChipSize { regular, compact };

// What a chip paints: its fill, its edge (0: none) and its text in a weight.
struct TagChipLook {
  QRgb fill = 0;
  QRgb border = 0;
  QRgb text = 0;
  int weight = 500;
};

// A tag that is chosen or shown: the text in the tag's colour, medium weight, on a 15 % tint of it
// with a 30 % edge, or no edge at all.
TagChipLook tintedTagChip(QRgb color, bool edged = true);
// A tag offered but not chosen: grey fill, edge and text.
TagChipLook greyTagChip();

int tagChipHeight(TagChipSize size);
int tagChipPadding(TagChipSize size);
// The font of a chip's text; chips are measured in the medium weight, so a chip keeps its width
// when it is chosen or let go.
QFont tagChipFont(TagChipSize size, int weight = 500);
// A chip's size around a text `textWidth` wide (measured in tagChipFont), with room for the close
// mark when `closable`.
QSize tagChipSize(double textWidth, TagChipSize size, bool closable = false);
// Where the close mark stands in a chip drawn in `box`, and where its text runs.
QRectF tagChipCloseRect(const QRectF& box, TagChipSize size);
QRectF tagChipTextRect(const QRectF& box, TagChipSize size, bool closable = false);

// The pill alone, for painters that draw the text through caches of their own.
void paintTagChipBox(QPainter& p, const QRectF& box, const TagChipLook& look);
// The whole chip: pill, text (cut with an ellipsis when the box is short) and, when `closable`, the
// close mark in the text's colour.
void paintTagChip(QPainter& p, const QRectF& box, const QString& text, const TagChipLook& look, TagChipSize size,
                  bool closable = false);

}  // namespace vostrel::app::ui
