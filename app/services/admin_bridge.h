#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/settings_store.h"
#include "app/support/future.h"

// The admin web page's JSON-RPC bridge in the version screen's web view, and the website
// view's navigation verdicts with their log lines.
namespace vostrel::app {

class CoreService;

// What the bridge reads and purges; `production` goes through the core.
struct AdminBridgeApi {
  using Call = std::function<Future<nlohmann::json>()>;
  Call identity;
  Call buildInfo;
  Call stats;
  std::function<Future<nlohmann::json>(int days)> purgeChangeLogs;
  Call purgeDeletedStart;
  std::function<Future<nlohmann::json>(const std::string& jobUuid)> purgeJobStatus;
  std::function<Future<nlohmann::json>(const std::string& jobUuid)> purgeJobClear;
  static AdminBridgeApi production(CoreService& core, SettingsStore::Reader settings);
};

struct ShellVersionInfo {
  std::string version;
  std::string commit;
  std::string branch;
  std::string buildTime;
};

struct AdminWebBridgeOptions {
  // Runs a script in the hosting view; an error when it could not be handed over.
  std::function<Result<Unit>(const std::string& script)> runScript;
  // One log line under a trace id (empty: the hosting screen's own), at "INFO", "WARNING" or "ERROR".
  std::function<void(const std::string& traceId, std::string_view level, const std::string& line)> log;
  // The view's current origin; nothing when unknown. Unset: always nothing.
  std::function<Result<std::optional<std::string>>()> currentOrigin;
  // Asks the user before a write. Unset: always no.
  std::function<Future<bool>(const std::string& method, const nlohmann::json& params)> confirmWrite;
  ShellVersionInfo version;
  AdminBridgeApi api;
  std::string adminOrigin;
};

// The protocol's method names, in the order capabilities lists them.
const std::vector<std::string>& adminWebMethods();
// A validation message for the params of `method`, or nothing when they are acceptable.
std::optional<std::string> adminWebValidateParams(const std::string& method, const nlohmann::json* params);
// The page's message made one line: CR and LF escaped, cut at 2000 with "…[截断]".
std::string adminWebOneLine(const std::string& text);

class AdminWebBridge {
 public:
  explicit AdminWebBridge(AdminWebBridgeOptions options);
  ~AdminWebBridge();
  // One message the page posted on the "AdminShell" channel. Never throws.
  void onMessage(const std::string& text);

 private:
  void handle(const std::string& text);
  void logRecord(const nlohmann::json& record);
  void dispatch(const std::string& method, const nlohmann::json& id, const nlohmann::json* params);
  void dispatchAsync(const std::string& method, const nlohmann::json& id, nlohmann::json params);
  bool originAllowed();
  bool reply(const nlohmann::json& id, const nlohmann::json* result, const nlohmann::json* error);
  void log(std::string_view level, const std::string& line, const std::string& traceId = {});

  AdminWebBridgeOptions options_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum class WebsiteNavVerdict { inApp, external, blocked };

// `inApp` for the website's own hosts (the domain, with or without "www."), `external` for other
// web hosts and mail or phone links, `blocked` for any other scheme.
WebsiteNavVerdict classifyWebsiteUrl(const QUrl& url, const std::string& domain);
std::string websiteNavLogLine(WebsiteNavVerdict verdict, const QUrl& url);
// The URL without its user name and password, and with every query value replaced.
std::string redactUrlForLog(const QUrl& url);
std::string safeUrlForLog(const std::string& text);

}  // namespace vostrel::app
