#pragma once

#include <QString>

#include <vector>

#include "app/diagram/model/enums.h"

namespace vostrel::app::diagram {

// One sample diagram per kind, and one that does not parse, for the gallery and its test.
struct GallerySample {
  QString name;                     // the file name's first part
  std::optional<DiagramType> kind;  // none for the error panel's sample
  QString text;
};

const std::vector<GallerySample>& gallerySamples();

}  // namespace vostrel::app::diagram
