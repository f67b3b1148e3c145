// Provisional implementation: lines go to standard error only. Replaced by
// the trace loggers and file sink.
#include "core/tclog/tclog.h"

#include <atomic>
#include <cstdio>

#include <fmt/chrono.h>

#include "core/base/ids.h"

namespace vostrel::tclog {
namespace {

std::atomic<int> gConsoleLevel{LevelTrace};

class StderrHandler final : public Handler {
 public:
  explicit StderrHandler(std::vector<Attr> attrs) : attrs_(std::move(attrs)) {}
  bool Enabled(int) const override { return true; }
  void Handle(const base::Ctx&, const Record& r) const override {
    if (r.level < gConsoleLevel.load()) return;
    std::string tid;
    std::string fields;
    auto add = [&](const Attr& a) {
      if (a.key == "_mylog_tid") {
        tid = base::FormatValue(a.value);
        return;
      }
      fields += " " + a.key + "=" + base::FormatValue(a.value);
    };
    for (const auto& a : attrs_) add(a);
    for (const auto& a : r.attrs) add(a);
    std::string line = fmt::format("{}|{}|{}|{}:{}|{}{}\n", r.time.time_since_epoch().count(), r.level, tid,
                                   r.file ? r.file : "", r.line, r.message, fields);
    std::fputs(line.c_str(), stderr);
  }
  std::shared_ptr<const Handler> WithAttrs(std::vector<Attr> attrs) const override {
    auto all = attrs_;
    for (auto& a : attrs) all.push_back(std::move(a));
    return std::make_shared<StderrHandler>(std::move(all));
  }

 private:
  std::vector<Attr> attrs_;
};

std::shared_ptr<const Handler> HandlerFor(const std::string& tid) {
  return std::make_shared<StderrHandler>(std::vector<Attr>{Attr{"_mylog_tid", base::ToGoArg(tid)}});
}

}  // namespace

SLogger Std() { return SLogger(HandlerFor("root_tid_mock"), base::Ctx::Background()); }

SLogger WithContext(const base::Ctx& ctx) {
  if (auto* tid = ctx.valueAs<std::string>("mylog_trace_data")) return SLogger(HandlerFor(*tid), ctx);
  return Std();
}

base::Ctx WithTraceID(const base::Ctx& ctx, std::string id) {
  if (id.empty()) id = GenNanoTraceId();
  return ctx.withValue("mylog_trace_data", std::move(id));
}

std::string GetTraceId(const base::Ctx& ctx) {
  if (auto* tid = ctx.valueAs<std::string>("mylog_trace_data")) return *tid;
  return GenNanoTraceId();
}

base::Ctx NewCtxWithId(std::string id) { return WithTraceID(base::Ctx::Background(), std::move(id)); }
base::Ctx NewTraceCtx() { return NewCtxWithId(""); }
std::string NewTraceID() { return base::NanoId(12); }
std::string GenNanoTraceId() { return base::NanoId(21); }
void SetLogZoneOffset(int) {}
int ConsoleLevel() { return gConsoleLevel.load(); }
void SetConsoleLevel(int level) { gConsoleLevel.store(level); }
base::Status InitLogFile(const std::string&, const std::string&) { return {}; }
void AsyncWrite(std::string) {}
void Flush() {}

}  // namespace vostrel::tclog
