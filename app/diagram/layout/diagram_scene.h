#pragma once

#include <QSizeF>

#include <memory>

#include "app/diagram/layout/text_measurer.h"
#include "app/diagram/model/parse_result.h"
#include "app/diagram/model/responsive_config.h"

namespace vostrel::app::diagram {

// One parsed diagram laid out for a width: what a painter needs, held by shared pointers so a later
// painter can tell by identity whether anything changed.
struct DiagramScene {
  std::shared_ptr<MermaidDiagramData> data;
  std::shared_ptr<const ChartRecord> chart;
  std::shared_ptr<const MermaidStyle> style;  // the style in force: the caller's with the profile applied
  const MermaidDeviceConfig* profile = nullptr;
  QSizeF size;
};

// Lays the result out with the engine or chart layout of its kind, for `width` and a height of 600. The style
// must already carry the profile (applyResponsiveStyle).
DiagramScene layoutScene(MermaidParseResult result, std::shared_ptr<const MermaidStyle> style,
                         const MermaidDeviceConfig& profile, double width, const TextMeasurer& measurer);

}  // namespace vostrel::app::diagram
