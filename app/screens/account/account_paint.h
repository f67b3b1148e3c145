#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// Line icons of the account and about screens, in the shared painters' 24-unit grid.
namespace vostrel::app::account_paint {

void key(QPainter& p, const QRectF& box, const QColor& color);
void copy(QPainter& p, const QRectF& box, const QColor& color);
void cloud(QPainter& p, const QRectF& box, const QColor& color);
void wifiOff(QPainter& p, const QRectF& box, const QColor& color);
void refresh(QPainter& p, const QRectF& box, const QColor& color);

}  // namespace vostrel::app::account_paint
