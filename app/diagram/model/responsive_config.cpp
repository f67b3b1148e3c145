/*
 * Chooses one of three fixed profiles by width and lays its padding, spacings and font size over a
 * style.
 */
#include "app/diagram/model/responsive_config.h"

namespace vostrel::app::diagram {

// The values are positional and follow the field order of MermaidDeviceConfig.
const MermaidDeviceConfig MermaidResponsiveConfig::mobile{
    DeviceType::mobile, 12.0, 30.0, 25.0, 11.0, 80.0, 40.0, 50.0, 10.0, true};
const MermaidDeviceConfig MermaidResponsiveConfig::tablet{
    DeviceType::tablet, 16.0, 50.0, 40.0, 13.0, 120.0, 45.0, 70.0, 11.0, false};
const MermaidDeviceConfig MermaidResponsiveConfig::desktop{
    DeviceType::desktop, 20.0, 80.0, 50.0, 14.0, 150.0, 50.0, 90.0, 11.0, false};

const MermaidDeviceConfig& MermaidResponsiveConfig::getConfigForWidth(double width) {
  // The limits are exclusive: 600 is already tablet, 1024 already desktop.
  if (width < mobileBreakpoint) return mobile;
  if (width < tabletBreakpoint) return tablet;
  return desktop;
}

MermaidStyle applyResponsiveStyle(const MermaidStyle& style, const MermaidDeviceConfig& profile) {
  // Only the default node style takes the profile's font size; class styles keep their own.
  return style.copyWith({.padding = profile.padding,
                         .defaultNodeStyle = style.defaultNodeStyle.withFontSize(profile.fontSize),
                         .nodeSpacingX = profile.nodeSpacingX,
                         .nodeSpacingY = profile.nodeSpacingY});
}

}  // namespace vostrel::app::diagram
