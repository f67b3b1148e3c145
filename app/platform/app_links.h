#pragma once

#include <QStringList>

#include <optional>
#include <utility>

#include "app/channel/plugins.h"

namespace vostrel::app::platform {

// The scheme of the application's own links.
inline constexpr const char* kLinkScheme = "vostrel";

// The first "vostrel:" link among the program's arguments (the program's name left out), or none.
std::optional<QString> linkFromArguments(const QStringList& arguments);

// The start's link, read from the program's arguments; the desktop has no stream of later links.
class ArgumentAppLinks final : public engine::AppLinksPlugin {
 public:
  explicit ArgumentAppLinks(const QStringList& arguments) : link_(linkFromArguments(arguments)) {}
  std::optional<QString> takeInitialLink() override { return std::exchange(link_, std::nullopt); }

 private:
  std::optional<QString> link_;
};

}  // namespace vostrel::app::platform
