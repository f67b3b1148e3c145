#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

std::vector<Shot> shellShots() {
  return {};
}

}  // namespace vostrel::gallery
