#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace vostrel::engine {
class UrlLauncherPlugin;
}

namespace vostrel::app {

class UpdateService;

enum class AboutAction { none, web, mail, weibo };

struct AboutInfoRow {
  std::string label;
  std::string value;
  std::optional<std::string> link;
  AboutAction action = AboutAction::none;
  bool operator==(const AboutInfoRow&) const = default;
};

struct AboutBuild {
  std::string appVersion;
  std::string gitRevision;
  std::string gitBranch;
  std::string appBuildTime;
  std::optional<std::string> coreVersion;
  std::optional<std::string> coreBuildTime;
};

std::vector<AboutInfoRow> buildAboutRows(const AboutBuild& build, const std::optional<std::string>& versionLink);
std::vector<AboutInfoRow> buildEntityRows();
// "unknown" for nothing; Unix seconds or milliseconds and ISO 8601 as local "y/MM/dd HH:mm"; else as given.
std::string formatBuildTime(const std::optional<std::string>& text);

// Opens a row's link: Weibo prefers its app link; a link the system cannot open stays closed.
void openAboutLink(const AboutInfoRow& row, engine::UrlLauncherPlugin& urls);

QWidget* makeAboutTab(const AboutBuild& build, engine::UrlLauncherPlugin* urls, UpdateService* updates,
                      QWidget* parent);

}  // namespace vostrel::app
