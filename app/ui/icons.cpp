/*
 * Draws a set of icons as vectors, so they are redrawn for each size rather than stretched, and
 * offers them as a QIcon, a plain widget or a button. The named icons all go through paint(),
 * which maps a 24 by 24 grid onto the target box and calls draw(), where a switch builds the paths
 * in grid units. A QIcon gets there through Engine, which keeps a drawing function and runs it
 * when Qt wants the icon; the widgets call paint() from their paint events. Through painted(), a
 * caller can supply a drawing function of its own.
 */
#include "app/ui/icons.h"

#include <QIconEngine>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include "app/ui/theme.h"

namespace vostrel::app::icons {

namespace {

// In grid units, so the stroke grows with the icon: 2 pixels in a 24 pixel box, 4 in a 48 pixel
// one.
constexpr qreal kStroke = 2.0;

QPainterPath roundedBox(qreal x, qreal y, qreal w, qreal h, qreal r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  return path;
}

// Leaves its pen and an empty brush set on the painter, which is why the cases that add a dot
// afterwards switch the pen off and set the brush again first.
void outline(QPainter& p, const QPainterPath& path, const QColor& c) {
  p.setPen(QPen(c, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// With no stroke the shape ends exactly at its path, while outline() reaches half a stroke, 1
// unit, beyond it.
void fill(QPainter& p, const QPainterPath& path, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(path);
}

// The path stays open. A caller that wants a closed shape adds closeSubpath(), which also turns
// the meeting point of the ends into a proper join instead of two line caps.
QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& pt : points) {
    if (first) path.moveTo(pt);
    else path.lineTo(pt);
    first = false;
  }
  return path;
}

// Runs clockwise from the top left. The detour through (4.5, 20.5) on the way back along the
// bottom edge makes the tail.
QPainterPath bubblePath() {
  QPainterPath path;
  path.moveTo(6, 4);
  path.lineTo(18, 4);
  path.quadTo(20.5, 4, 20.5, 6.5);
  path.lineTo(20.5, 14.5);
  path.quadTo(20.5, 17, 18, 17);
  path.lineTo(9, 17);
  path.lineTo(4.5, 20.5);
  path.lineTo(4.5, 17);
  path.quadTo(3.5, 16.5, 3.5, 14.5);
  path.lineTo(3.5, 6.5);
  path.quadTo(3.5, 4, 6, 4);
  path.closeSubpath();
  return path;
}

// The head is a subpath of its own, and moveTo() starts the shoulders as a second one, so closing
// joins only (19.5, 20.5) back to (4.5, 20.5). The filled form needs that, as otherwise its bottom
// edge would lack the stroke the other edges have.
QPainterPath personPath(bool closed) {
  QPainterPath path;
  path.addEllipse(QPointF(12, 8), 4, 4);
  path.moveTo(4.5, 20.5);
  path.cubicTo(4.5, 15.5, 8, 14, 12, 14);
  path.cubicTo(16, 14, 19.5, 15.5, 19.5, 20.5);
  if (closed) path.closeSubpath();
  return path;
}

// Outlined, or filled with the outline kept so both forms have one size.
void shape(QPainter& p, const QPainterPath& path, const QColor& c, bool filled) {
  p.setPen(QPen(c, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
  p.drawPath(path);
}

QPainterPath folderPath(bool open) {
  QPainterPath path;
  path.moveTo(3, 6.5);
  path.quadTo(3, 5, 4.5, 5);
  path.lineTo(9.5, 5);
  path.lineTo(11.5, 7);
  path.lineTo(19.5, 7);
  path.quadTo(21, 7, 21, 8.5);
  // The open form stops the back of the folder at (21, 10), then starts again at the tab, goes
  // down the left side and along the bottom, and draws the slanted front flap. The closed form
  // goes on round the same outline and joins up.
  if (open) {
    path.lineTo(21, 10);
    path.moveTo(3, 6.5);
    path.lineTo(3, 17.5);
    path.quadTo(3, 19, 4.5, 19);
    path.lineTo(18, 19);
    path.lineTo(21.5, 11.5);
    path.lineTo(6.5, 11.5);
    path.lineTo(3.2, 18.5);
  } else {
    path.lineTo(21, 17.5);
    path.quadTo(21, 19, 19.5, 19);
    path.lineTo(4.5, 19);
    path.quadTo(3, 19, 3, 17.5);
    path.closeSubpath();
  }
  return path;
}

// An arc with an arrow head at its end, pointing the way the arc runs: refresh.
void circularArrow(QPainter& p, const QColor& c, qreal radius) {
  // Qt counts these degrees counter-clockwise from three o'clock. The arc starts at the top, 90,
  // and ends at 90 + 290 = 380, the same as 20, which leaves a gap of 70 degrees at the upper
  // right.
  constexpr qreal kStart = 90, kSweep = 290;
  QPainterPath arc;
  const QRectF box(12 - radius, 12 - radius, 2 * radius, 2 * radius);
  arc.arcMoveTo(box, kStart);
  arc.arcTo(box, kStart, kSweep);
  outline(p, arc, c);
  const qreal end = qDegreesToRadians(kStart + kSweep);
  const QPointF tip = arc.currentPosition();
  // Counter-clockwise on screen: the tangent at angle a is (-sin a, -cos a).
  const QPointF along(-std::sin(end), -std::cos(end));
  // `along` turned by a quarter. Each barb starts 3.5 units behind the tip and 3.5 to one side, so
  // it meets the arc's direction at 45 degrees whatever the radius.
  const QPointF across(along.y(), -along.x());
  outline(p, polyline({tip - 3.5 * along + 3.5 * across, tip, tip - 3.5 * along - 3.5 * across}), c);
}

// Expects the painter to be set up by paint(): a 24 by 24 grid with its origin at the top left and
// y growing downwards. Pen and brush are changed freely and left that way, because paint()
// restores them. Later strokes cover earlier ones, so the order within a case matters where white
// lies on colour. An icon with no case here would draw nothing.
void draw(QPainter& p, Icon icon, const QColor& c) {
  switch (icon) {
    case Icon::folder: outline(p, folderPath(false), c); break;
    case Icon::folderOpen: outline(p, folderPath(true), c); break;
    case Icon::newFolder:
      outline(p, folderPath(false), c);
      outline(p, polyline({{12, 10.5}, {12, 16.5}}), c);
      outline(p, polyline({{9, 13.5}, {15, 13.5}}), c);
      break;
    // The outline cuts the top right corner from (14, 3) to (19, 8); the second line runs between
    // the same two points by way of (14, 8) and so makes the folded flap.
    case Icon::file: {
      QPainterPath page = polyline({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
      page.closeSubpath();
      outline(p, page, c);
      outline(p, polyline({{14, 3}, {14, 8}, {19, 8}}), c);
      break;
    }
    case Icon::refresh: circularArrow(p, c, 7.5); break;
    case Icon::update: {
      // A ring with an arrow coming down into it.
      QPainterPath ring;
      ring.addEllipse(QRectF(3, 3, 18, 18));
      outline(p, ring, c);
      outline(p, polyline({{12, 7.5}, {12, 15.5}}), c);
      outline(p, polyline({{8.5, 12.5}, {12, 16}, {15.5, 12.5}}), c);
      break;
    }
    // The disc takes the given colour while the mark on it is fixed white, so this form needs a
    // colour that white stands out against.
    case Icon::error: {
      QPainterPath ring;
      ring.addEllipse(QRectF(2, 2, 20, 20));
      fill(p, ring, c);
      p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 6.8), QPointF(12, 13.2));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(12, 17), 1.4, 1.4);
      break;
    }
    // Everything here is in the given colour, so unlike the filled error icon it does not depend
    // on white showing up.
    case Icon::errorOutline: {
      QPainterPath ring;
      ring.addEllipse(QRectF(3, 3, 18, 18));
      outline(p, ring, c);
      outline(p, polyline({{12, 7.5}, {12, 13}}), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 16.3), 1.2, 1.2);
      break;
    }
    case Icon::warning: {
      QPainterPath tri = polyline({{12, 3}, {22, 20.5}, {2, 20.5}});
      tri.closeSubpath();
      outline(p, tri, c);
      outline(p, polyline({{12, 9.5}, {12, 14}}), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 17.3), 1.2, 1.2);
      break;
    }
    // Both share the ring and differ inside it: info has its dot above the stem, the question mark
    // has it below the hook.
    case Icon::info:
    case Icon::question: {
      QPainterPath ring;
      ring.addEllipse(QRectF(3, 3, 18, 18));
      outline(p, ring, c);
      if (icon == Icon::info) {
        outline(p, polyline({{12, 11}, {12, 16.5}}), c);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 7.8), 1.2, 1.2);
      } else {
        QPainterPath hook;
        hook.moveTo(9.3, 9.5);
        hook.cubicTo(9.3, 6.2, 14.9, 6.2, 14.9, 9.5);
        hook.cubicTo(14.9, 11.6, 12, 11.8, 12, 14);
        outline(p, hook, c);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 17.3), 1.2, 1.2);
      }
      break;
    }
    case Icon::close:
      outline(p, polyline({{6, 6}, {18, 18}}), c);
      outline(p, polyline({{18, 6}, {6, 18}}), c);
      break;
    case Icon::clear: {
      QPainterPath disc;
      disc.addEllipse(QRectF(3, 3, 18, 18));
      fill(p, disc, c);
      p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9, 9), QPointF(15, 15));
      p.drawLine(QPointF(15, 9), QPointF(9, 15));
      break;
    }
    case Icon::back: outline(p, polyline({{15, 5}, {8, 12}, {15, 19}}), c); break;
    // The mirror image of the back icon about x = 12: 15 becomes 9 and 8 becomes 16. Both names
    // draw the same chevron.
    case Icon::forward:
    case Icon::chevronRight: outline(p, polyline({{9, 5}, {16, 12}, {9, 19}}), c); break;
    case Icon::up:
      outline(p, polyline({{12, 19}, {12, 5}}), c);
      outline(p, polyline({{6, 11}, {12, 5}, {18, 11}}), c);
      break;
    case Icon::listView:
      for (qreal y : {7.0, 12.0, 17.0}) outline(p, polyline({{4, y}, {20, y}}), c);
      break;
    case Icon::detailView:
      for (qreal y : {7.0, 12.0, 17.0}) {
        outline(p, polyline({{4, y}, {6, y}}), c);
        outline(p, polyline({{9, y}, {20, y}}), c);
      }
      break;
    case Icon::check: outline(p, polyline({{5, 12.5}, {10, 17.5}, {19, 7}}), c); break;
    // The roof passes x = 6 at y = 9.25, so walls that start at 9.5 meet it within the width of
    // the stroke. Moving the roof means moving the wall tops.
    case Icon::home: {
      QPainterPath house = polyline({{4, 11}, {12, 4}, {20, 11}});
      outline(p, house, c);
      outline(p, polyline({{6, 9.5}, {6, 20}, {18, 20}, {18, 9.5}}), c);
      break;
    }
    case Icon::drive:
      outline(p, roundedBox(3, 7, 18, 10, 2), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(17, 12), 1.2, 1.2);
      break;
    case Icon::openInFull:
      // Corner arrows pointing out, bottom left to top right.
      outline(p, polyline({{5, 19}, {19, 5}}), c);
      outline(p, polyline({{12, 5}, {19, 5}, {19, 12}}), c);
      outline(p, polyline({{5, 12}, {5, 19}, {12, 19}}), c);
      break;
    case Icon::settings: {
      // A gear: eight teeth around a ring, with a hole.
      QPainterPath gear;
      constexpr int kTeeth = 8;
      // Four points a tooth make 32, set 11.25 degrees apart and starting at -5.625. For the first
      // tooth the radii are 7, 9, 9, 7 at -5.625, 5.625, 16.875 and 28.125 degrees: up the flank,
      // across the top, down again. The next tooth starts at 39.375, and the line between the two
      // is the valley.
      for (int i = 0; i < kTeeth * 4; ++i) {
        const qreal a = qDegreesToRadians(i * 360.0 / (kTeeth * 4) - 360.0 / (kTeeth * 8));
        const qreal r = (i % 4 == 1 || i % 4 == 2) ? 9.0 : 7.0;
        const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
        if (i == 0) gear.moveTo(pt);
        else gear.lineTo(pt);
      }
      gear.closeSubpath();
      outline(p, gear, c);
      QPainterPath hole;
      hole.addEllipse(QPointF(12, 12), 3, 3);
      outline(p, hole, c);
      break;
    }
    case Icon::laptop:
      outline(p, roundedBox(5, 5, 14, 10, 1.5), c);
      outline(p, polyline({{2.5, 19}, {21.5, 19}}), c);
      break;
    case Icon::desktop:
      outline(p, roundedBox(3, 4, 18, 12, 1.5), c);
      outline(p, polyline({{12, 16}, {12, 20}}), c);
      outline(p, polyline({{8, 20}, {16, 20}}), c);
      break;
    case Icon::assistant: {
      // A robot head: rounded face, two eyes, an antenna.
      outline(p, roundedBox(4, 8, 16, 12, 3), c);
      outline(p, polyline({{12, 8}, {12, 4.5}}), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 3.8), 1.3, 1.3);
      p.drawEllipse(QPointF(9, 13.5), 1.4, 1.4);
      p.drawEllipse(QPointF(15, 13.5), 1.4, 1.4);
      break;
    }
    // The glass is left open at the top, where the rim line lies across it. The level line from 7
    // to 17 stays just inside the sloping sides, which at that height stand at about 6.7 and 17.3.
    case Icon::lab: {
      // A flask.
      QPainterPath flask = polyline({{9.5, 3.5}, {9.5, 9.5}, {4.5, 18.5}});
      flask.quadTo(3.8, 20.5, 6, 20.5);
      flask.lineTo(18, 20.5);
      flask.quadTo(20.2, 20.5, 19.5, 18.5);
      flask.lineTo(14.5, 9.5);
      flask.lineTo(14.5, 3.5);
      outline(p, flask, c);
      outline(p, polyline({{8, 3.5}, {16, 3.5}}), c);
      outline(p, polyline({{7, 14.5}, {17, 14.5}}), c);
      break;
    }
    // The two curves meet at (12.6, 11.4), where the handle begins, and the last line ties their
    // upper ends together through the jaw. A change to one of these shared points has to be made
    // in each path that uses it.
    case Icon::wrench: {
      // A spanner from bottom left to top right, open jaw at the top.
      QPainterPath jaw;
      jaw.moveTo(14.2, 4.2);
      jaw.cubicTo(11.5, 5.5, 11, 9, 12.6, 11.4);
      jaw.lineTo(4.5, 19.5);
      outline(p, jaw, c);
      QPainterPath other;
      other.moveTo(19.8, 9.8);
      other.cubicTo(18.5, 12.5, 15, 13, 12.6, 11.4);
      outline(p, other, c);
      outline(p, polyline({{14.2, 4.2}, {16.5, 7.5}, {19.8, 9.8}}), c);
      break;
    }
    case Icon::trash:
      outline(p, polyline({{4, 6.5}, {20, 6.5}}), c);
      outline(p, polyline({{9.5, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {14.5, 6.5}}), c);
      outline(p, polyline({{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}}), c);
      outline(p, polyline({{10, 10.5}, {10, 16.5}}), c);
      outline(p, polyline({{14, 10.5}, {14, 16.5}}), c);
      break;
    case Icon::edit: {
      // A pencil lying from bottom left to top right.
      QPainterPath pencil = polyline({{4, 20}, {5, 15.5}, {15.5, 5}, {19, 8.5}, {8.5, 19}});
      pencil.closeSubpath();
      outline(p, pencil, c);
      outline(p, polyline({{13, 7.5}, {16.5, 11}}), c);
      break;
    }
    case Icon::copy:
      outline(p, roundedBox(8.5, 8.5, 12, 12, 2), c);
      {
        // Only the part of the rear sheet that shows is drawn, as an open path from its top right
        // round to its bottom left. Outlines are not filled, so a whole rectangle would show
        // through the front sheet.
        QPainterPath back;
        back.moveTo(15.5, 5.5);
        back.lineTo(15.5, 5);
        back.quadTo(15.5, 3.5, 14, 3.5);
        back.lineTo(5, 3.5);
        back.quadTo(3.5, 3.5, 3.5, 5);
        back.lineTo(3.5, 14);
        back.quadTo(3.5, 15.5, 5, 15.5);
        back.lineTo(5.5, 15.5);
        outline(p, back, c);
      }
      break;
    case Icon::assignment: {
      // A clipboard with lines.
      outline(p, roundedBox(5, 4.5, 14, 16.5, 2), c);
      outline(p, roundedBox(9, 3, 6, 3, 1), c);
      for (qreal y : {10.5, 14.0, 17.5}) outline(p, polyline({{8.5, y}, {15.5, y}}), c);
      break;
    }
    case Icon::barChart:
      outline(p, polyline({{3.5, 20.5}, {20.5, 20.5}}), c);
      outline(p, polyline({{7, 17}, {7, 12}}), c);
      outline(p, polyline({{12, 17}, {12, 6}}), c);
      outline(p, polyline({{17, 17}, {17, 9.5}}), c);
      break;
    case Icon::dateRange:
      outline(p, roundedBox(3.5, 5, 17, 15.5, 2), c);
      outline(p, polyline({{3.5, 9.5}, {20.5, 9.5}}), c);
      outline(p, polyline({{8, 3}, {8, 6.5}}), c);
      outline(p, polyline({{16, 3}, {16, 6.5}}), c);
      outline(p, polyline({{7.5, 14.5}, {16.5, 14.5}}), c);
      break;
    // The lines end inside the dots, which are painted afterwards and hide the line ends.
    case Icon::share: {
      // Three linked dots.
      outline(p, polyline({{16.5, 6.5}, {7.5, 12}, {16.5, 17.5}}), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      for (const QPointF& pt : {QPointF(17, 6), QPointF(6.5, 12), QPointF(17, 18)}) p.drawEllipse(pt, 2.6, 2.6);
      break;
    }
    case Icon::bugReport: {
      // A beetle: body, head, three legs a side.
      QPainterPath body;
      // A corner radius of half the width, 4.5 of 9, makes both ends of the body half circles.
      body.addRoundedRect(QRectF(7.5, 8, 9, 12.5), 4.5, 4.5);
      outline(p, body, c);
      QPainterPath head;
      head.moveTo(9, 8.2);
      head.cubicTo(9, 4, 15, 4, 15, 8.2);
      outline(p, head, c);
      outline(p, polyline({{12, 11.5}, {12, 20}}), c);
      // Each pair of legs is mirrored about x = 12, with the outer ends 1 unit higher than where
      // they join the body.
      for (qreal y : {10.5, 14.5, 18.5}) {
        outline(p, polyline({{3.5, y - 1}, {7.5, y}}), c);
        outline(p, polyline({{20.5, y - 1}, {16.5, y}}), c);
      }
      break;
    }
    case Icon::image:
      outline(p, roundedBox(3.5, 4.5, 17, 15, 2), c);
      outline(p, polyline({{4.5, 17.5}, {9.5, 12}, {13, 15.5}, {15.5, 13}, {19.5, 17}}), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(15.5, 8.8), 1.6, 1.6);
      break;
    // The cloud is not closed: the gap in its base from x = 7 to 17 leaves room for the arrow's
    // shaft, which starts below it at y = 19.5.
    case Icon::cloudUpload: {
      QPainterPath cloud;
      cloud.moveTo(7, 18.5);
      cloud.cubicTo(3, 18.5, 2.5, 12.5, 6.5, 11.8);
      cloud.cubicTo(7, 6, 15.5, 5, 17, 10.2);
      cloud.cubicTo(22, 10.2, 22, 18.5, 17, 18.5);
      outline(p, cloud, c);
      outline(p, polyline({{12, 19.5}, {12, 12.5}}), c);
      outline(p, polyline({{9.5, 15}, {12, 12.5}, {14.5, 15}}), c);
      break;
    }
    case Icon::timer: {
      QPainterPath ring;
      ring.addEllipse(QPointF(12, 13.5), 7.5, 7.5);
      outline(p, ring, c);
      outline(p, polyline({{12, 13.5}, {12, 9.5}}), c);
      outline(p, polyline({{9.5, 3}, {14.5, 3}}), c);
      outline(p, polyline({{18, 6.5}, {19.5, 5}}), c);
      break;
    }
    case Icon::swap:
      outline(p, polyline({{4, 8}, {19, 8}}), c);
      outline(p, polyline({{15.5, 4.5}, {19, 8}, {15.5, 11.5}}), c);
      outline(p, polyline({{20, 16}, {5, 16}}), c);
      outline(p, polyline({{8.5, 12.5}, {5, 16}, {8.5, 19.5}}), c);
      break;
    // Squares of 7 units starting at 4 and 13 leave a gap of 2 between them and end at 20, so the
    // margin is 4 on every side.
    case Icon::grid:
      for (qreal x : {4.0, 13.0}) {
        for (qreal y : {4.0, 13.0}) outline(p, roundedBox(x, y, 7, 7, 1.5), c);
      }
      break;
    // The tray and the shaft are common to both; only the arrow head moves, to the shaft's lower
    // end at y = 15 for download or its upper end at 3.5 for upload.
    case Icon::download:
    case Icon::upload: {
      outline(p, polyline({{4, 15.5}, {4, 20}, {20, 20}, {20, 15.5}}), c);
      outline(p, polyline({{12, 3.5}, {12, 15}}), c);
      if (icon == Icon::download) outline(p, polyline({{7.5, 10.5}, {12, 15}, {16.5, 10.5}}), c);
      else outline(p, polyline({{7.5, 8}, {12, 3.5}, {16.5, 8}}), c);
      break;
    }
    case Icon::mail:
      outline(p, roundedBox(3, 5.5, 18, 13, 2), c);
      outline(p, polyline({{3.8, 7}, {12, 13}, {20.2, 7}}), c);
      break;
    case Icon::target: {
      QPainterPath rings;
      rings.addEllipse(QPointF(12, 12), 8.5, 8.5);
      rings.addEllipse(QPointF(12, 12), 4, 4);
      outline(p, rings, c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 12), 1.3, 1.3);
      break;
    }
    case Icon::person: outline(p, personPath(false), c); break;
    case Icon::plus:
      outline(p, polyline({{12, 5}, {12, 19}}), c);
      outline(p, polyline({{5, 12}, {19, 12}}), c);
      break;
    // Drawn lying flat around the origin, then turned so that the right end points up. The links
    // cover -9.5 to 1 and -1 to 9.5, so they overlap by 2 units at the centre. The save and
    // restore keep the turned axes within this case.
    case Icon::link:
      // Two rounded links, crossing at the middle.
      p.save();
      p.translate(12, 12);
      p.rotate(-45);
      outline(p, roundedBox(-9.5, -3.5, 10.5, 7, 3.5), c);
      outline(p, roundedBox(-1, -3.5, 10.5, 7, 3.5), c);
      p.restore();
      break;
    case Icon::hourglass:
      outline(p, polyline({{6.5, 3.5}, {17.5, 3.5}}), c);
      outline(p, polyline({{6.5, 20.5}, {17.5, 20.5}}), c);
      {
        QPainterPath glass = polyline({{8, 3.5}, {8, 7}, {12, 12}, {8, 17}, {8, 20.5}});
        // Starts the right half as a subpath of its own, the left half mirrored about x = 12. The
        // two touch only at the neck, (12, 12).
        glass.moveTo(16, 3.5);
        glass.lineTo(16, 7);
        glass.lineTo(12, 12);
        glass.lineTo(16, 17);
        glass.lineTo(16, 20.5);
        outline(p, glass, c);
      }
      break;
    case Icon::bolt: {
      QPainterPath bolt = polyline({{13.5, 2.5}, {5, 13.5}, {11.5, 13.5}, {10.5, 21.5}, {19, 10.5}, {12.5, 10.5}});
      bolt.closeSubpath();
      outline(p, bolt, c);
      break;
    }
    case Icon::play: {
      QPainterPath play = polyline({{7.5, 5}, {18.5, 12}, {7.5, 19}});
      play.closeSubpath();
      outline(p, play, c);
      break;
    }
    case Icon::pause:
      outline(p, polyline({{8.5, 5.5}, {8.5, 18.5}}), c);
      outline(p, polyline({{15.5, 5.5}, {15.5, 18.5}}), c);
      break;
    case Icon::bell: {
      QPainterPath body;
      body.moveTo(4.3, 17.8);
      body.lineTo(6.2, 14.9);
      body.lineTo(6.2, 10.1);
      // Starts at the left edge and, as a negative sweep runs clockwise, goes over the top to the
      // right edge. A positive one would dip through the body of the bell instead.
      body.arcTo(QRectF(6.2, 3.8, 11.6, 12.5), 180, -180);
      body.lineTo(17.8, 14.9);
      body.lineTo(19.7, 17.8);
      body.closeSubpath();
      outline(p, body, c);
      outline(p, polyline({{12, 2.4}, {12, 3.8}}), c);
      QPainterPath clapper;
      // From the left edge with a positive sweep, which runs through the bottom, so the clapper is
      // the lower half of its ellipse.
      clapper.arcMoveTo(QRectF(9.6, 17.3, 4.8, 3.8), 180);
      clapper.arcTo(QRectF(9.6, 17.3, 4.8, 3.8), 180, 180);
      outline(p, clapper, c);
      break;
    }
    case Icon::checklist:
      // The tick is placed relative to the row's `y`, so a row can be moved by its one number.
      for (qreal y : {7.2, 16.8}) {
        outline(p, polyline({{2.9, y}, {4.8, y + 1.9}, {8.2, y - 2.4}}), c);
        outline(p, polyline({{11, y}, {21.1, y}}), c);
      }
      break;
    case Icon::fullScreen:
      // Four corners pointing out.
      outline(p, polyline({{4.3, 9.6}, {4.3, 4.3}, {9.6, 4.3}}), c);
      outline(p, polyline({{14.4, 4.3}, {19.7, 4.3}, {19.7, 9.6}}), c);
      outline(p, polyline({{19.7, 14.4}, {19.7, 19.7}, {14.4, 19.7}}), c);
      outline(p, polyline({{9.6, 19.7}, {4.3, 19.7}, {4.3, 14.4}}), c);
      break;
    // Each corner keeps the two end points it has in fullScreen and only the middle point moves:
    // 4.3 becomes 9.6 and 19.7 becomes 14.4.
    case Icon::exitFullScreen:
      // Four corners pointing in.
      outline(p, polyline({{4.3, 9.6}, {9.6, 9.6}, {9.6, 4.3}}), c);
      outline(p, polyline({{14.4, 4.3}, {14.4, 9.6}, {19.7, 9.6}}), c);
      outline(p, polyline({{19.7, 14.4}, {14.4, 14.4}, {14.4, 19.7}}), c);
      outline(p, polyline({{9.6, 19.7}, {9.6, 14.4}, {4.3, 14.4}}), c);
      break;
    case Icon::unfoldMore:
      // Two chevrons pointing apart: every level opened.
      outline(p, polyline({{6, 9.5}, {12, 3.5}, {18, 9.5}}), c);
      outline(p, polyline({{6, 14.5}, {12, 20.5}, {18, 14.5}}), c);
      break;
    case Icon::unfoldLess:
      // Two chevrons pointing together: back to one level.
      outline(p, polyline({{6, 3.5}, {12, 9.5}, {18, 3.5}}), c);
      outline(p, polyline({{6, 20.5}, {12, 14.5}, {18, 20.5}}), c);
      break;
    case Icon::dice:
      outline(p, roundedBox(3.8, 3.8, 16.4, 16.4, 3.4), c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      for (const QPointF& pt : {QPointF(8.2, 8.2), QPointF(15.8, 8.2), QPointF(12, 12), QPointF(8.2, 15.8),
                                QPointF(15.8, 15.8)}) {
        p.drawEllipse(pt, 1.3, 1.3);
      }
      break;
    case Icon::starFilled:
    case Icon::starOutline: {
      QPainterPath star;
      constexpr qreal kOuter = 11.5, kInner = kOuter * 0.45;
      // Ten points 36 degrees apart, tips and notches in turn, beginning straight up because -90
      // degrees points to the top when y grows downwards. The first is (12, 0.5); the second, at
      // the inner radius of 5.175, is about (15.0, 7.8).
      for (int i = 0; i < 10; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal r = i % 2 == 0 ? kOuter : kInner;
        const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
        if (i == 0) star.moveTo(pt);
        else star.lineTo(pt);
      }
      star.closeSubpath();
      if (icon == Icon::starFilled) fill(p, star, c);
      else outline(p, star, c);
      break;
    }
    case Icon::arrowLeft:
      outline(p, polyline({{3.6, 12}, {20.4, 12}}), c);
      outline(p, polyline({{7.9, 7.7}, {3.6, 12}, {7.9, 16.3}}), c);
      break;
    case Icon::arrowRight:
      outline(p, polyline({{3.6, 12}, {20.4, 12}}), c);
      outline(p, polyline({{16.1, 7.7}, {20.4, 12}, {16.1, 16.3}}), c);
      break;
    case Icon::arrowBoth:
      outline(p, polyline({{2.4, 12}, {21.6, 12}}), c);
      outline(p, polyline({{6.4, 8}, {2.4, 12}, {6.4, 16}}), c);
      outline(p, polyline({{17.6, 8}, {21.6, 12}, {17.6, 16}}), c);
      break;
    case Icon::arrowDownRight:
      // Down, then right: a task one level below.
      outline(p, polyline({{6, 3.6}, {6, 16.8}, {21.1, 16.8}}), c);
      outline(p, polyline({{17.1, 12.8}, {21.1, 16.8}, {17.1, 20.8}}), c);
      break;
    case Icon::textLines:
      for (int i = 0; i < 4; ++i) {
        // Lines stand at 4.8, 9.6, 14.4 and 19.2. The last one stops at 14.4 rather than 21.1,
        // like the short end of a paragraph.
        const qreal y = 4.8 + i * 4.8;
        outline(p, polyline({{2.9, y}, {i == 3 ? 14.4 : 21.1, y}}), c);
      }
      break;
    case Icon::chatBubble:
    case Icon::chatBubbleFilled: shape(p, bubblePath(), c, icon == Icon::chatBubbleFilled); break;
    case Icon::dashboard:
    case Icon::dashboardFilled: {
      // Both columns run from 3.5 to 20.5 with a gap of 2, but split differently: 10 and 5 high on
      // the left, 6 and 9 on the right. A change to one pane's height must be made up in the pane
      // above or below it.
      QPainterPath panes;
      panes.addRoundedRect(QRectF(3.5, 3.5, 7.5, 10), 1.5, 1.5);
      panes.addRoundedRect(QRectF(13, 3.5, 7.5, 6), 1.5, 1.5);
      panes.addRoundedRect(QRectF(3.5, 15.5, 7.5, 5), 1.5, 1.5);
      panes.addRoundedRect(QRectF(13, 11.5, 7.5, 9), 1.5, 1.5);
      shape(p, panes, c, icon == Icon::dashboardFilled);
      break;
    }
    case Icon::checkCircle:
    case Icon::checkCircleFilled: {
      const bool filled = icon == Icon::checkCircleFilled;
      QPainterPath ring;
      ring.addEllipse(QPointF(12, 12), 8.6, 8.6);
      shape(p, ring, c, filled);
      // On the filled disc the tick has to be white, since in the icon's own colour it would
      // vanish.
      outline(p, polyline({{8, 12.3}, {10.8, 15}, {16.2, 9.4}}), filled ? QColor(Qt::white) : c);
      break;
    }
    case Icon::personFilled: shape(p, personPath(true), c, true); break;
    case Icon::fileUpload: {
      // A page with a folded corner and an arrow up through it.
      QPainterPath page = polyline({{14, 3}, {6, 3}, {6, 21}, {18, 21}, {18, 7}});
      page.closeSubpath();
      outline(p, page, c);
      outline(p, polyline({{14, 3}, {14, 7}, {18, 7}}), c);
      outline(p, polyline({{12, 18}, {12, 11}}), c);
      outline(p, polyline({{9, 13.5}, {12, 10.5}, {15, 13.5}}), c);
      break;
    }
    // The connector leaves the upper box at its bottom edge, y = 8.4, and enters the lower one at
    // its left edge, x = 13.2, so it follows those two boxes if they move.
    case Icon::subtree:
      outline(p, roundedBox(2.4, 2.4, 7.2, 6, 0.5), c);
      outline(p, roundedBox(13.2, 15.6, 8.4, 6, 0.5), c);
      outline(p, polyline({{6, 8.4}, {6, 18.7}, {13.2, 18.7}}), c);
      break;
    // The lens has its centre at 9.15 and a radius of 6.25, so its rim crosses the diagonal near
    // 13.6. The handle starts at 13.9, close enough for the strokes to join.
    case Icon::search: {
      QPainterPath lens;
      lens.addEllipse(QRectF(2.9, 2.9, 12.5, 12.5));
      outline(p, lens, c);
      outline(p, polyline({{13.9, 13.9}, {21.1, 21.1}}), c);
      break;
    }
    case Icon::title:
      outline(p, polyline({{3.6, 4.8}, {20.4, 4.8}}), c);
      outline(p, polyline({{12, 4.8}, {12, 20.4}}), c);
      break;
    case Icon::numberTag:
      outline(p, polyline({{9.6, 2.9}, {7.2, 21.1}}), c);
      outline(p, polyline({{16.8, 2.9}, {14.4, 21.1}}), c);
      outline(p, polyline({{2.9, 8.6}, {21.1, 8.6}}), c);
      outline(p, polyline({{2.4, 15.4}, {20.6, 15.4}}), c);
      break;
    case Icon::tag: {
      QPainterPath tag = polyline({{2.4, 6}, {14.9, 6}, {21.6, 12}, {14.9, 18}, {2.4, 18}});
      tag.closeSubpath();
      outline(p, tag, c);
      break;
    }
    case Icon::filterList:
      outline(p, polyline({{2.4, 6.7}, {21.6, 6.7}}), c);
      outline(p, polyline({{6, 12}, {18, 12}}), c);
      outline(p, polyline({{9.6, 17.3}, {14.4, 17.3}}), c);
      break;
    // The ring around (7.5, 12) reaches x = 12, exactly where the shaft begins.
    case Icon::key: {
      QPainterPath bow;
      bow.addEllipse(QPointF(7.5, 12), 4.5, 4.5);
      outline(p, bow, c);
      outline(p, polyline({{12, 12}, {21, 12}, {21, 15}}), c);
      outline(p, polyline({{18, 12}, {18, 15.5}}), c);
      break;
    }
    case Icon::cloud: {
      QPainterPath cloud;
      cloud.moveTo(7, 18);
      // arcTo() first draws a straight line to where its arc begins, which is what ties the three
      // bumps together. All sweeps are negative, so the outline runs clockwise: up the left bump,
      // over the large middle one, down the right one to (18, 18). Closing it then draws the flat
      // base.
      cloud.arcTo(QRectF(2, 10, 8, 8), 270, -180);
      cloud.arcTo(QRectF(6, 5, 11, 11), 160, -150);
      cloud.arcTo(QRectF(14, 10, 8, 8), 90, -180);
      cloud.closeSubpath();
      outline(p, cloud, c);
      break;
    }
    case Icon::wifiOff: {
      QPainterPath waves;
      // Both boxes are centred on (12, 16), and 45 to 135 degrees is the quarter facing up. The
      // arcMoveTo() before each arc keeps a line from being drawn between the waves.
      waves.arcMoveTo(QRectF(2, 6, 20, 20), 45);
      waves.arcTo(QRectF(2, 6, 20, 20), 45, 90);
      waves.arcMoveTo(QRectF(6, 10, 12, 12), 45);
      waves.arcTo(QRectF(6, 10, 12, 12), 45, 90);
      outline(p, waves, c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 19), 1.2, 1.2);
      outline(p, polyline({{4, 3}, {20, 21}}), c);
      break;
    }
    case Icon::flag:
      outline(p, polyline({{5.5, 21}, {5.5, 3.5}}), c);
      {
        // Left open because the pole already stands along the cloth's left edge. The point at
        // (15.5, 9) cuts the notch in the free end.
        QPainterPath cloth = polyline({{5.5, 4.5}, {18.5, 4.5}, {15.5, 9}, {18.5, 13.5}, {5.5, 13.5}});
        outline(p, cloth, c);
      }
      break;
    case Icon::palette: {
      // A painter's palette: a round board with a thumb notch and three paint spots.
      QPainterPath board;
      board.moveTo(12, 3);
      board.cubicTo(6.5, 3, 3, 7, 3, 12);
      board.cubicTo(3, 17, 7, 21, 12, 21);
      // This curve and the next two steps turn inwards from the bottom edge and run back out to
      // the right, which leaves the notch; the rest of the board is a rough circle around (12,
      // 12).
      board.cubicTo(13.5, 21, 14, 20, 13.5, 18.8);
      board.cubicTo(12.8, 17.2, 13.8, 15.5, 15.5, 15.5);
      board.lineTo(17, 15.5);
      board.cubicTo(19.5, 15.5, 21, 13.8, 21, 11.5);
      board.cubicTo(21, 6.8, 17, 3, 12, 3);
      board.closeSubpath();
      outline(p, board, c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      for (const QPointF& pt : {QPointF(7.5, 11.5), QPointF(10, 7.3), QPointF(14.5, 7.3)}) p.drawEllipse(pt, 1.4, 1.4);
      break;
    }
    case Icon::phone:
      outline(p, roundedBox(6.5, 2.5, 11, 19, 2.2), c);
      outline(p, polyline({{10.5, 18}, {13.5, 18}}), c);
      break;
    case Icon::smile: {
      QPainterPath face;
      face.addEllipse(QRectF(3, 3, 18, 18));
      outline(p, face, c);
      QPainterPath mouth;
      mouth.moveTo(8.3, 14);
      // The curve does not reach its control point: the mouth is lowest at y = 15.75, halfway
      // between its ends at 14 and the control point at 17.5.
      mouth.quadTo(12, 17.5, 15.7, 14);
      outline(p, mouth, c);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(9, 9.8), 1.3, 1.3);
      p.drawEllipse(QPointF(15, 9.8), 1.3, 1.3);
      break;
    }
    case Icon::trendUp:
      outline(p, polyline({{3, 17.5}, {9, 11.5}, {13, 15.5}, {21, 7.5}}), c);
      outline(p, polyline({{15.5, 7.5}, {21, 7.5}, {21, 13}}), c);
      break;
    // The ring is the same in both states, so switching between them adds or removes the dot
    // without anything else moving.
    case Icon::radioOff:
    case Icon::radioOn: {
      QPainterPath ring;
      ring.addEllipse(QRectF(2.4, 2.4, 19.2, 19.2));
      outline(p, ring, c);
      if (icon == Icon::radioOn) {
        QPainterPath dot;
        dot.addEllipse(QRectF(7.2, 7.2, 9.6, 9.6));
        fill(p, dot, c);
      }
      break;
    }
    // One box for three states, with the mark added on top: nothing, a dash or a tick.
    case Icon::checkBoxEmpty:
    case Icon::checkBoxPartial:
    case Icon::checkBoxChecked:
      outline(p, roundedBox(2.9, 2.9, 18.2, 18.2, 3), c);
      if (icon == Icon::checkBoxPartial) outline(p, polyline({{7.4, 12}, {16.6, 12}}), c);
      if (icon == Icon::checkBoxChecked) outline(p, polyline({{6.9, 12}, {10.5, 16.6}, {17.5, 7.4}}), c);
      break;
    // The shackle's right leg ends at y = 7.5, 3 units above the body. The closed lock differs
    // only in the line that brings it down to 10.5.
    case Icon::lockOpen: {
      outline(p, roundedBox(5, 10.5, 14, 10, 2), c);
      QPainterPath shackle;
      shackle.moveTo(8, 10.5);
      shackle.lineTo(8, 7.5);
      shackle.cubicTo(8, 2.5, 16, 2.5, 16, 7.5);
      outline(p, shackle, c);
      break;
    }
    case Icon::lock: {
      outline(p, roundedBox(5, 10.5, 14, 10, 2), c);
      QPainterPath shackle;
      shackle.moveTo(8, 10.5);
      shackle.lineTo(8, 7.5);
      shackle.cubicTo(8, 2.5, 16, 2.5, 16, 7.5);
      shackle.lineTo(16, 10.5);
      outline(p, shackle, c);
      break;
    }
  }
}

// Lets a drawing function stand behind a QIcon. It keeps the function and no rendered pictures, so
// each request for a size, mode or state is drawn anew, either straight onto a painter or into a
// fresh pixmap by way of the same paint().
class Engine final : public QIconEngine {
 public:
  explicit Engine(Draw d) : draw_(std::move(d)) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The painter belongs to the caller, so whatever the drawing function does to it is undone
    // afterwards.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    draw_(*p, QRectF(rect), mode, state);
    p->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  // Treats `size` as logical: 24 by 24 at a scale of 2 gives a pixmap of 48 by 48 pixels. With the
  // ratio set on the pixmap before the painter opens, drawing still happens in the 24 by 24
  // rectangle and comes out at full resolution.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    // A new pixmap holds undefined pixels, and the icon covers only some of them.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  // The copy gets its own drawing function, and the caller takes ownership of the new engine.
  QIconEngine* clone() const override { return new Engine(draw_); }
  QString key() const override { return QStringLiteral("vostrel.vector"); }

 private:
  Draw draw_;
};

// A fixed square that shows one icon. It does not look at the enabled state, so its colour stays
// the same when the widget is disabled, unlike IconButton.
class IconView final : public QWidget {
 public:
  IconView(Icon icon, QColor color, int size, QWidget* parent) : QWidget(parent), icon_(icon), color_(color) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    icons::paint(p, icon_, QRectF(rect()), color_);
  }

 private:
  Icon icon_;
  QColor color_;
};

}  // namespace

// Fits the grid into the largest square centred in `box`, so the icon keeps its proportions. A box
// of 48 by 32 at the origin gives a side of 32, an offset of (8, 0) and a scale of 32 / 24, which
// puts the grid's centre (12, 12) at (24, 16).
void paint(QPainter& p, Icon icon, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(box.width(), box.height());
  // The shift has to come before the scaling; the other way round, the offset would be scaled as
  // well.
  p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  p.scale(side / 24.0, side / 24.0);
  draw(p, icon, color);
  p.restore();
}

// The QIcon takes ownership of the engine, so nothing here has to delete it.
QIcon painted(Draw draw) {
  return QIcon(new Engine(std::move(draw)));
}

QIcon icon(Icon which, QColor color) {
  // The icon and colour are captured by value because the QIcon draws long after this call has
  // returned. Only the disabled mode changes the colour; the other modes and the on or off state
  // look alike.
  return painted([which, color](QPainter& p, const QRectF& box, QIcon::Mode mode, QIcon::State) {
    paint(p, which, box, mode == QIcon::Disabled ? QColor::fromRgba(theme::kTextDisabled) : color);
  });
}

// The widget belongs to `parent`; when that is null the caller has to delete it.
QWidget* view(Icon icon, QColor color, int size, QWidget* parent) {
  return new IconView(icon, color, size, parent);
}

// `size` is the icon's own size. The button is 12 larger each way, which gives a bigger click
// area: an icon of 20 makes a button of 32.
IconButton::IconButton(Icon icon, int size, QColor color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(std::move(color)), size_(size + 12, size + 12) {
  setFixedSize(size_);
  setCursor(Qt::PointingHandCursor);
}

void IconButton::setColor(QColor color) {
  color_ = std::move(color);
  // The colour is read only while painting, so a change shows only once a repaint is requested.
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Takes off the 6 pixels a side that the constructor added, so the icon comes out at the size
  // asked for: 32 - 12 = 20. These insets and that 12 must change together.
  icons::paint(p, icon_, QRectF(rect()).adjusted(6, 6, -6, -6),
               isEnabled() ? color_ : QColor::fromRgba(theme::kTextDisabled));
}

}  // namespace vostrel::app::icons
