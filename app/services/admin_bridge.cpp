/*
 * Connects a web page to the native side: text from the page is parsed as JSON and is either
 * written to the log or run as a named method whose answer goes back as a script call. onMessage
 * leads to handle and then dispatch, which checks name and parameters and answers the build
 * questions itself. Other methods pass the origin check in dispatchAsync, and a confirmation if
 * they write, before reaching the AdminBridgeApi functions. Their futures may settle later, so the
 * callbacks test alive_ before touching the bridge. The last functions are separate: they classify
 * website URLs and prepare them for log lines.
 */
#include "app/services/admin_bridge.h"

#include <QString>
#include <QUrlQuery>

#include <algorithm>
#include <regex>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/core_service.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/trace_context.h"

namespace vostrel::app {

using json = nlohmann::json;

AdminBridgeApi AdminBridgeApi::production(CoreService& core, SettingsStore::Reader settings) {
  // The functions below keep this raw pointer, so `core` must outlive the returned api and its
  // copies.
  CoreService* c = &core;
  auto data = [c](const char* module, const char* method, json params) {
    return c->rpcData(TraceContext::create(), module, method, std::move(params));
  };
  AdminBridgeApi api;
  // Asks two sources in turn: a live account session wins, and without one the uuid kept in
  // settings is returned with logged_in false. An unset uuid becomes an empty string, while a
  // failure of either lookup rejects the future.
  api.identity = [c, settings] {
    Promise<json> answer;
    AccountFacade(*c).accountStatus(TraceContext::create()).then([answer, settings](const Result<std::optional<AccountSession>>& r) {
      if (!r) {
        answer.reject(r.error());
        return;
      }
      if (*r) {
        answer.resolve(json{{"user_uuid", (*r)->accountUuid}, {"user_name", (*r)->name}, {"logged_in", true}});
        return;
      }
      settings("current_user_uuid").then([answer](const Result<std::optional<std::string>>& uuid) {
        if (!uuid) {
          answer.reject(uuid.error());
          return;
        }
        answer.resolve(json{{"user_uuid", uuid->value_or("")}, {"user_name", ""}, {"logged_in", false}});
      });
    });
    return answer.future();
  };
  api.buildInfo = [data] { return data("AppServer", "BuildInfo", json::object()); };
  api.stats = [data] { return data("System", "DataUsage", json::object()); };
  api.purgeChangeLogs = [data](int days) { return data("System", "PurgeChangeLogs", json{{"days", days}}); };
  api.purgeDeletedStart = [data] { return data("System", "PurgeSoftDeletedStart", json::object()); };
  api.purgeJobStatus = [data](const std::string& uuid) {
    return data("System", "PurgeJobStatus", json{{"job_uuid", uuid}});
  };
  api.purgeJobClear = [c](const std::string&) {
    return SystemFacade(*c).clearPurgeJobUuid(TraceContext::create()).map([](const Unit&) {
      return Result<json>(json::object());
    });
  };
  return api;
}

// Serves both as the allow list in dispatch and as the answer to Shell.Capabilities. A new method
// also needs a branch in dispatchAsync, a rule in adminWebValidateParams if it takes parameters,
// and an entry in isWrite if it changes data.
const std::vector<std::string>& adminWebMethods() {
  static const std::vector<std::string> methods{
      "Shell.Capabilities", "Shell.Version",   "Shell.Identity",
      "AppServer.BuildInfo", "DataUsage.Stats", "DataUsage.PurgeChangeLogs",
      "DataUsage.PurgeDeletedStart", "DataUsage.PurgeJobStatus", "DataUsage.PurgeJobClear"};
  return methods;
}

namespace {

// Decides which methods wait for confirmWrite; a write left out here would run without asking the
// user.
bool isWrite(const std::string& m) {
  return m == "DataUsage.PurgeChangeLogs" || m == "DataUsage.PurgeDeletedStart" || m == "DataUsage.PurgeJobClear";
}

// What the page may learn without being the admin page: only what the build says about itself.
bool isOpen(const std::string& m) { return m == "Shell.Capabilities" || m == "Shell.Version"; }

// A page's trace id goes into log lines: only a plain token is taken.
std::string safeTraceId(const json& tid) {
  // Anything but a string, or a string that does not match the token as a whole, yields an empty
  // id, and the record is still logged.
  if (!tid.is_string()) return {};
  static const std::regex token("[A-Za-z0-9_-]{1,64}");
  const std::string s = tid.get<std::string>();
  return std::regex_match(s, token) ? s : std::string();
}

}  // namespace

// Returns nothing when the parameters are acceptable, otherwise the text that dispatch sends back
// as the error message. dispatchAsync reads `days` and `jobUuid` without checking again, so it
// relies on these rules.
std::optional<std::string> adminWebValidateParams(const std::string& method, const json* params) {
  if (method == "DataUsage.PurgeChangeLogs") {
    if (!params || !params->is_object()) return "params 必须是对象";
    auto days = params->find("days");
    // Tests the JSON type, not the value: 7 passes, while 7.0 and "7" are refused.
    if (days == params->end() || !days->is_number_integer()) return "days 必须是整数";
    const auto d = days->get<std::int64_t>();
    if (d != 7 && d != 10 && d != 30) return "days 只接受 7 / 10 / 30";
    return std::nullopt;
  }
  if (method == "DataUsage.PurgeJobStatus" || method == "DataUsage.PurgeJobClear") {
    if (!params || !params->is_object()) return "params 必须是对象";
    auto uuid = params->find("jobUuid");
    if (uuid == params->end() || !uuid->is_string() || uuid->get<std::string>().empty()) return "jobUuid 必须是非空字符串";
    // Measured in UTF-16 units rather than bytes, so 64 units pass and 65 are refused.
    if (QString::fromStdString(uuid->get<std::string>()).size() > 64) return "jobUuid 过长";
    return std::nullopt;
  }
  // The remaining methods take nothing: a missing value, null and {} all count as empty, but an
  // empty array is refused.
  if (!params || params->is_null() || (params->is_object() && params->empty())) return std::nullopt;
  return "params 必须为空";
}

std::string adminWebOneLine(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  // The limit applies after escaping, where each line break already takes two units: 1500 newlines
  // become 3000 units and are cut to 2000 plus the marker.
  if (s.size() > 2000) {
    int end = 2000;
    // If unit 1999 is the first half of a surrogate pair, the cut moves back to 1999 units so that
    // no half character reaches the UTF-8 conversion.
    if (s.at(end - 1).isHighSurrogate()) --end;
    s = s.left(end) + QStringLiteral("…[截断]");
  }
  return s.toStdString();
}

AdminWebBridge::AdminWebBridge(AdminWebBridgeOptions options) : options_(std::move(options)) {}
AdminWebBridge::~AdminWebBridge() = default;

// An injected sink gets the trace id as it is, even when empty; AppLogger gets a freshly created
// id in that case.
void AdminWebBridge::log(std::string_view level, const std::string& line, const std::string& traceId) {
  if (options_.log) {
    options_.log(traceId, level, line);
  } else {
    AppLogger::write(traceId.empty() ? TraceContext::create().requestId() : traceId, level, line,
                     std::source_location::current());
  }
}

// Stops exceptions from the synchronous part of handling here, so a bad message costs one warning.
// Callbacks that run later are outside this try and need their own.
void AdminWebBridge::onMessage(const std::string& text) {
  try {
    handle(text);
  } catch (const std::exception& e) {
    log("WARNING", std::string("[AdminShell] 处理桥消息失败：") + e.what());
  }
}

void AdminWebBridge::handle(const std::string& text) {
  // The warnings below give this length instead of the text, so unparsed page content stays out of
  // the log.
  const std::string len = std::to_string(QString::fromStdString(text).size());
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line tests.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    log("WARNING", "[AdminShell] 收到无法解析的桥消息 len=" + len);
    return;
  }
  // The order of the shapes matters: a message with a non-empty `msg` is logged even if it also
  // has a `method`, which is then not called. An empty `msg` falls through to the other shapes.
  auto msg = message.find("msg");
  if (msg != message.end() && msg->is_string() && !msg->get<std::string>().empty()) {
    logRecord(message);
    return;
  }
  auto logs = message.find("logs");
  if (logs != message.end() && logs->is_array()) {
    for (const json& record : *logs) {
      if (record.is_object()) logRecord(record);
    }
    return;
  }
  auto method = message.find("method");
  if (method != message.end() && method->is_string()) {
    auto id = message.find("id");
    auto params = message.find("params");
    // A request without an id is still answered, with a null id. `params` points into the local
    // message, so it is valid only during this call.
    dispatch(method->get<std::string>(), id == message.end() ? json(nullptr) : *id,
             params == message.end() ? nullptr : &*params);
    return;
  }
  log("WARNING", "[AdminShell] 桥消息无可用形状 len=" + len);
}

void AdminWebBridge::logRecord(const json& record) {
  auto msg = record.find("msg");
  // handle has tested a single record already, but the elements of a `logs` array arrive here
  // unchecked.
  if (msg == record.end() || !msg->is_string() || msg->get<std::string>().empty()) return;
  auto level = record.find("level");
  const std::string l = level != record.end() && level->is_string() ? level->get<std::string>() : "";
  auto tid = record.find("tid");
  // Only the exact words "error" and "warn" raise the level; anything else, such as "warning" or a
  // missing level, is logged as INFO.
  log(l == "error" ? "ERROR" : l == "warn" ? "WARNING" : "INFO", "[WebLog] " + adminWebOneLine(msg->get<std::string>()),
      tid == record.end() ? std::string() : safeTraceId(*tid));
}

// The caller passes either `result` or `error`: without an error, `result` is dereferenced and
// must not be null. True means the script call succeeded, and the callers log an answer only then.
bool AdminWebBridge::reply(const json& id, const json* result, const json* error) {
  json r = json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  if (error) {
    r["error"] = *error;
  } else {
    r["result"] = *result;
  }
  // Encoded twice: the page receives one string literal and parses it. ASCII only, so no
  // character of the reply can end the literal or the line early.
  const std::string literal = json(r.dump(-1, ' ', true)).dump(-1, ' ', true);
  if (!options_.runScript) return false;
  Result<Unit> ran = options_.runScript("window.__adminShellResolve(" + literal + ");");
  if (!ran) {
    log("WARNING", "[AdminShell] 处理桥消息失败：" + ran.error().text());
    return false;
  }
  return true;
}

namespace {
json rpcError(int code, const std::string& message) { return json{{"code", code}, {"message", message}}; }
}  // namespace

void AdminWebBridge::dispatch(const std::string& method, const json& id, const json* params) {
  const auto& methods = adminWebMethods();
  // The name is checked before the parameters, so an unknown method gets -32601 whatever it was
  // sent.
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
    const json e = rpcError(-32601, "method not found");
    reply(id, nullptr, &e);
    return;
  }
  if (auto problem = adminWebValidateParams(method, params)) {
    const json e = rpcError(-32602, *problem);
    reply(id, nullptr, &e);
    return;
  }
  // Answered on the spot, before any origin check, from the list above and the options.
  if (method == "Shell.Capabilities" || method == "Shell.Version") {
    json payload;
    if (method == "Shell.Capabilities") {
      payload = json{{"protocol", 1}, {"methods", methods}};
    } else {
      const ShellVersionInfo& v = options_.version;
      payload = json{{"version", v.version}, {"commit", v.commit}, {"branch", v.branch}, {"build_time", v.buildTime},
                     {"flavor", "prod"}};
    }
    if (reply(id, &payload, nullptr)) log("INFO", "[AdminShell] " + method + " answered " + payload.dump());
    return;
  }
  // Passes a copy of the parameters, because the message they point into is gone by the time a
  // confirmation arrives.
  dispatchAsync(method, id, params ? *params : json(nullptr));
}

// Refuses whenever the answer is uncertain: no callback, no configured origin, a failed lookup or
// a page without an origin. The comparison is exact, so a difference in case or a trailing slash
// also refuses.
bool AdminWebBridge::originAllowed() {
  if (!options_.currentOrigin || options_.adminOrigin.empty()) return false;
  Result<std::optional<std::string>> origin = options_.currentOrigin();
  if (!origin) {
    log("WARNING", "[AdminShell] 取 origin 失败: " + origin.error().text());
    return false;
  }
  return origin->has_value() && **origin == options_.adminOrigin;
}

void AdminWebBridge::dispatchAsync(const std::string& method, const json& id, json params) {
  // Beyond the build's own version, the page must be the admin page: identity and data figures
  // are as private as the writes.
  if (!isOpen(method) && !originAllowed()) {
    const json e = rpcError(-32001, "origin not allowed");
    reply(id, nullptr, &e);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Does not test `alive` itself: it runs either directly within this call or right after the
  // confirmation callback has made that test.
  auto run = [this, alive, method, id, params] {
    const AdminBridgeApi& api = options_.api;
    Future<json> work;
    if (method == "Shell.Identity" && api.identity) {
      work = api.identity();
    } else if (method == "AppServer.BuildInfo" && api.buildInfo) {
      work = api.buildInfo();
    } else if (method == "DataUsage.Stats" && api.stats) {
      work = api.stats();
    } else if (method == "DataUsage.PurgeChangeLogs" && api.purgeChangeLogs) {
      work = api.purgeChangeLogs(params.at("days").get<int>());
    } else if (method == "DataUsage.PurgeDeletedStart" && api.purgeDeletedStart) {
      work = api.purgeDeletedStart();
    } else if (method == "DataUsage.PurgeJobStatus" && api.purgeJobStatus) {
      work = api.purgeJobStatus(params.at("jobUuid").get<std::string>());
    } else if (method == "DataUsage.PurgeJobClear" && api.purgeJobClear) {
      work = api.purgeJobClear(params.at("jobUuid").get<std::string>());
    } else {
      // A listed method whose function is not set in the api ends here and is answered with -32603
      // like any other failure.
      work = Future<json>::done(fail(CoreError::plain("not available")));
    }
    work.then([this, alive, method, id](const Result<json>& r) {
      // Must come first, since both log and reply use the bridge, which may be gone when the work
      // finishes.
      if (alive.expired()) return;
      try {
        if (!r) {
          log("WARNING", "[AdminShell] " + method + " failed: " + r.error().text());
          const json e = rpcError(-32603, r.error().text());
          reply(id, nullptr, &e);
          return;
        }
        if (reply(id, &*r, nullptr)) {
          // The identity answer holds the user's uuid and name, so its content is kept out of the
          // log.
          log("INFO", "[AdminShell] " + method + " answered " + (method == "Shell.Identity" ? "<redacted>" : r->dump()));
        }
      } catch (const std::exception& e) {
        log("WARNING", std::string("[AdminShell] 处理桥消息失败：") + e.what());
      }
    });
  };
  if (!isWrite(method)) {
    run();
    return;
  }
  // Without a confirmWrite callback the answer counts as no, so writes are refused with "user
  // cancelled" rather than run unasked.
  Future<bool> confirmed = options_.confirmWrite ? options_.confirmWrite(method, params) : Future<bool>::done(false);
  confirmed.then([this, alive, method, id, run](const Result<bool>& yes) {
    if (alive.expired()) return;
    // A confirmation that could not be obtained is an internal error (-32603); a user who declined
    // gets -32000. Neither starts the work.
    if (!yes) {
      log("WARNING", "[AdminShell] " + method + " 原生确认失败: " + yes.error().text());
      const json e = rpcError(-32603, yes.error().text());
      reply(id, nullptr, &e);
      return;
    }
    if (!*yes) {
      const json e = rpcError(-32000, "user cancelled");
      reply(id, nullptr, &e);
      return;
    }
    run();
  });
}

// --- the website view

WebsiteNavVerdict classifyWebsiteUrl(const QUrl& url, const std::string& domain) {
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https") {
    const QString host = url.host().toLower();
    const QString own = QString::fromStdString(domain).toLower();
    return host == own || host == QStringLiteral("www.") + own ? WebsiteNavVerdict::inApp : WebsiteNavVerdict::external;
  }
  if (scheme == "mailto" || scheme == "tel") return WebsiteNavVerdict::external;
  return WebsiteNavVerdict::blocked;
}

std::string redactUrlForLog(const QUrl& url) {
  // Works on a copy, because removing the user name and password changes the URL.
  QUrl u(url);
  u.setUserInfo(QString());
  QString out = u.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
  if (u.hasQuery()) {
    QStringList parts;
    // Keys stay readable and values are dropped: from a=1&b=2 the names a and b remain. Taking the
    // keys fully encoded keeps an escaped & or = from looking like a separator.
    for (const auto& [key, value] : QUrlQuery(u).queryItems(QUrl::FullyEncoded)) {
      parts << key + QStringLiteral("=<redacted>");
    }
    out += QStringLiteral("?") + parts.join(QLatin1Char('&'));
  }
  if (u.hasFragment()) out += QStringLiteral("#") + u.fragment(QUrl::FullyEncoded);
  return out.toStdString();
}

std::string safeUrlForLog(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  if (trimmed.isEmpty()) return "<unparsable>";
  // Strict parsing rejects malformed text instead of repairing it, and the fixed word is logged in
  // its place, never the raw input.
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return "<unparsable>";
  return redactUrlForLog(url);
}

std::string websiteNavLogLine(WebsiteNavVerdict verdict, const QUrl& url) {
  const char* word = verdict == WebsiteNavVerdict::inApp ? "inapp" : verdict == WebsiteNavVerdict::external ? "external" : "blocked";
  return "nav request url=" + redactUrlForLog(url) + " main=true verdict=" + word;
}

}  // namespace vostrel::app
