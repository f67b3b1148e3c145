#pragma once

#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/updater.h"

class QNetworkAccessManager;
class QWidget;

// The updater of this platform, which has no software-update framework: it reads the build's
// update feed when the user asks, compares the versions and says what it found in a small
// dialog. It never downloads or installs anything; a newer version links to its page.
namespace vostrel::runner {

// The feed: one small JSON object at the build's https address, for example
//   {"version": "0.2.0+7", "displayVersion": "0.2.0", "page": "https://vostrel.app/download"}
struct FeedEntry {
  std::string version;
  std::string displayVersion;
  // The release's page, https only; empty when the feed gives none.
  std::string page;
};

inline constexpr std::size_t kMaxFeedBytes = 16 * 1024;

// The feed's entry, or why it cannot be read.
std::expected<FeedEntry, std::string> parseFeed(std::string_view body);
// "major.minor.patch" with an optional "+build": negative, zero or positive as `a` is older,
// the same or newer than `b`; none when either is not such a version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);
// An https address, or http on this machine's loopback (the tests' own feed).
bool feedAddressAllowed(const QUrl& url);

// What the user sees of a check; the tests put their own in.
class UpdateUi {
 public:
  virtual ~UpdateUi() = default;
  virtual void showUpToDate(const QString& currentVersion) = 0;
  virtual void showUpdate(const QString& currentVersion, const FeedEntry& entry) = 0;
  virtual void showFailure(const QString& reason) = 0;
};

// The dialogs over `parent` (the main window); "查看新版本" goes to `openUrl`.
class DialogUpdateUi final : public UpdateUi {
 public:
  DialogUpdateUi(QWidget* parent, std::function<void(const QUrl&)> openUrl);
  void showUpToDate(const QString& currentVersion) override;
  void showUpdate(const QString& currentVersion, const FeedEntry& entry) override;
  void showFailure(const QString& reason) override;

 private:
  QWidget* parent_;
  std::function<void(const QUrl&)> openUrl_;
};

class FeedUpdater final : public Updater {
 public:
  static constexpr int kTimeoutMs = 15000;
  static constexpr const char* kErrorDomain = "VostrelUpdate";
  enum ErrorCode : long long { noFeed = 1, unreachable = 2, badFeed = 3 };

  FeedUpdater(QUrl feed, QString currentVersion, UpdaterDelegate& delegate, UpdateUi& ui);
  ~FeedUpdater() override;

  // A user-initiated check; one runs at a time, a second request while it runs is dropped.
  void checkForUpdates() override;
  bool checking() const { return checking_; }

 private:
  void answered(int httpStatus, const QByteArray& body, const QString& transportError);
  void fail(long long code, const std::string& description, std::optional<std::string> underlying = std::nullopt);

  QUrl feed_;
  QString currentVersion_;
  UpdaterDelegate& delegate_;
  UpdateUi& ui_;
  std::unique_ptr<QNetworkAccessManager> network_;
  bool checking_ = false;
};

// The factory the runner starts with: the feed of the build settings (empty: every check says
// that no update address is set) and the dialogs over `parent`.
UpdaterFactory feedUpdaterFactory(QUrl feed, QString currentVersion, QWidget* parent);

}  // namespace vostrel::runner
