// Call tracing: a traced function reports on entry who called it and on exit
// how long it ran, as trace-level lines of its context's trace:
//   auto done = tclog::Trace(ctx);   // or keep it alive to the end of scope
// Function names come from std::source_location; the caller of the traced
// function is known only when it hands its own position in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::tclog {

class TraceLogger;

inline constexpr std::string_view trackTimeCost = "TimeCost";
inline constexpr std::string_view trackInvokeChain = "InvokeChain";
inline constexpr std::string_view trackStub = "Stub";

struct TrackInfo {
  std::string Tid;
  std::string Caller;
  std::string Callee;
  double CalleeCost = 0;  // milliseconds
};
void to_json(nlohmann::json& j, const TrackInfo& t);
void to_json(nlohmann::ordered_json& j, const TrackInfo& t);

// Called after each traced call; its error is ignored.
using TrackCallbackFunc = std::function<base::Status(const base::Ctx&, const TrackInfo&)>;

// The process-wide tracing switches; every switch at 0 and no callback at start.
class Tracer {
 public:
  std::atomic<uint8_t> MuteCaller{0};      // no InvokeChain line
  std::atomic<uint8_t> MuteCallee{0};      // no Stub line
  std::atomic<uint8_t> MuteCalleeCost{0};  // no TimeCost line

  void SetCallback(TrackCallbackFunc f);
  [[nodiscard]] TrackCallbackFunc Callback() const;

 private:
  mutable std::mutex mu_;
  TrackCallbackFunc callback_;
};
[[nodiscard]] Tracer& DefaultTracer();

// Writes the TimeCost line (and calls the tracer's callback) when called, or
// when it goes out of scope uncalled; once either way.
class [[nodiscard]] TraceFinisher {
 public:
  TraceFinisher() = default;
  TraceFinisher(base::Ctx ctx, std::shared_ptr<TraceLogger> log, std::string caller, std::string callee,
                Tracer* tracer);
  TraceFinisher(TraceFinisher&& o) noexcept;
  TraceFinisher& operator=(TraceFinisher&& o) noexcept;
  TraceFinisher(const TraceFinisher&) = delete;
  TraceFinisher& operator=(const TraceFinisher&) = delete;
  ~TraceFinisher() { (*this)(); }

  void operator()();

 private:
  bool active_ = false;
  base::Ctx ctx_;
  std::shared_ptr<TraceLogger> log_;
  std::string caller_;
  std::string callee_;
  Tracer* tracer_ = nullptr;
  std::chrono::steady_clock::time_point start_;
};

// Traces the function at `here` (the caller of Trace). `caller` is the
// position the traced function was called from, when it takes one; without
// it the caller is named "unknown". Nothing is traced when the context's
// trace record switches tracing off.
TraceFinisher Trace(const base::Ctx& ctx, std::source_location caller = {},
                    std::source_location here = std::source_location::current());
TraceFinisher TraceWith(Tracer& tracer, const base::Ctx& ctx, std::source_location caller = {},
                        std::source_location here = std::source_location::current());

// The bare name of the function at `where` ("Create" for TaskService::Create).
[[nodiscard]] std::string CallerName(std::source_location where);
// skip 0 names the calling function. Deeper frames are not walked: a function
// that wants its caller named takes a std::source_location defaulted at its
// call and passes it to CallerName(where); any other skip gives "".
[[nodiscard]] std::string CallerName(int skip = 0, std::source_location where = std::source_location::current());

// A compiler function signature as "package.Type.Function" (the namespace
// below vostrel, the type, the function); "" when there is no name.
[[nodiscard]] std::string QualifiedFuncName(std::string_view signature);
// Only the function's own name.
[[nodiscard]] std::string BareFuncName(std::string_view signature);

namespace detail {
// The InvokeChain and Stub lines of a traced call, as the switches allow.
void WriteTraceEntry(const TraceLogger& log, const Tracer& tracer, std::string_view caller, std::string_view callee);
}  // namespace detail

}  // namespace vostrel::tclog
