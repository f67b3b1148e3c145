#pragma once

#include "app/diagram/model/enums.h"
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

// What layouts and painters read of the device class chosen by width.
struct MermaidDeviceConfig {
  DeviceType deviceType = DeviceType::desktop;
  double padding = 20.0;
  double nodeSpacingX = 80.0;
  double nodeSpacingY = 50.0;
  double fontSize = 14.0;
  double participantSpacing = 150.0;
  double messageSpacing = 50.0;
  double pieRadius = 90.0;
  double legendFontSize = 11.0;
  bool legendBelow = false;

  bool isMobile() const { return deviceType == DeviceType::mobile; }
  bool isTablet() const { return deviceType == DeviceType::tablet; }
};

struct MermaidResponsiveConfig {
  static constexpr double mobileBreakpoint = 600.0;
  static constexpr double tabletBreakpoint = 1024.0;

  static const MermaidDeviceConfig mobile;
  static const MermaidDeviceConfig tablet;
  static const MermaidDeviceConfig desktop;

  // Below 600 mobile, below 1024 tablet, else desktop. The profiles are shared constants.
  static const MermaidDeviceConfig& getConfigForWidth(double width);
};

// The style with the profile's margin, spacings and node font size.
MermaidStyle applyResponsiveStyle(const MermaidStyle& style, const MermaidDeviceConfig& profile);

}  // namespace vostrel::app::diagram
