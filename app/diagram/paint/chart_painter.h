#pragma once

#include <memory>

#include <QPointF>

#include "app/diagram/model/responsive_config.h"
#include "app/diagram/paint/diagram_painter.h"

namespace vostrel::app::diagram {

// The common part of the chart painters: the chart record, the style and the device profile they were made
// with. The repaint test compares the objects by identity; kinds whose records compare by value say so.
template <typename Chart>
class ChartPainter : public DiagramPainter {
 public:
  ChartPainter(std::shared_ptr<const Chart> chart, std::shared_ptr<const MermaidStyle> style,
               const MermaidDeviceConfig* profile)
      : chart_(std::move(chart)), style_(std::move(style)), profile_(profile) {}

  bool shouldRepaint(const DiagramPainter& previous) const override {
    const auto* old = dynamic_cast<const ChartPainter*>(&previous);
    if (!old || typeid(*old) != typeid(*this)) return true;
    return !sameChart(*old->chart_) || old->style_ != style_ || old->profile_ != profile_;
  }

 protected:
  virtual bool sameChart(const Chart& previous) const { return &previous == chart_.get(); }

  bool mobile() const { return profile_ && profile_->isMobile(); }

  std::shared_ptr<const Chart> chart_;
  std::shared_ptr<const MermaidStyle> style_;
  const MermaidDeviceConfig* profile_;
};

// A data point of a chart: a dot of radius 4 in the series colour inside a white ring.
void drawValueDot(QPainter& painter, QPointF at, Argb colour, double ringWidth);

}  // namespace vostrel::app::diagram
