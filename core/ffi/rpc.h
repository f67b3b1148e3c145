// The RPC modules and their registry, and the dispatcher that answers one
// JSON envelope {"_trace_id", "module", "method", "params"}.
//
// Adding a module: a module object with methods of the shape
//   base::Status Method(const base::Ctx& ctx, Params& params, Result& result);
// whose records list their keys (record.h), registered as
//   auto m = std::make_shared<ffi::Module>("MsgBox");
//   m->Add("Insert", api, &MsgBoxAPI::Insert);
//   registry.Register(ctx, m);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/ffi/nodeform.h"
#include "core/ffi/record.h"
#include "core/ffi/task_group.h"

namespace vostrel::ffi {

// One call's records, zeroed when made.
class PreparedCall {
 public:
  virtual ~PreparedCall() = default;
  [[nodiscard]] virtual base::Status decode(const Json& params) = 0;
  [[nodiscard]] virtual base::Status invoke(const base::Ctx& ctx) = 0;
  // The data of a synchronous reply (the single-field rule applied).
  [[nodiscard]] virtual OJson replyData(const base::Ctx& ctx) const = 0;
  // The whole synchronous reply, {"data": replyData} as text.
  [[nodiscard]] virtual std::string replyText(const base::Ctx& ctx) const = 0;
  // The whole result record (asynchronous replies).
  [[nodiscard]] virtual OJson wholeRecord() const = 0;
};

// The data of a synchronous reply: a record with exactly one field that is not
// a boolean, number or text is replaced by that field's value; lists of tasks
// and task nodes take the node form.
template <class R>
OJson ReplyData(const base::Ctx& ctx, const R& r) {
  constexpr size_t n = std::tuple_size_v<decltype(R::fields())>;
  if constexpr (n == 0) {
    return OJson::object();
  } else if constexpr (n == 1) {
    using F = std::tuple_element_t<0, decltype(R::fields())>;
    using T = typename F::Type;
    if constexpr (kIsScalar<T>) {
      return EncodeRecord(r);
    } else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, OJson>) {
      const auto& v = r.*(std::get<0>(R::fields()).member);
      if (v.is_null()) return OJson::object();
      return Encode(v);
    } else {
      return EncodeData(ctx, r.*(std::get<0>(R::fields()).member));
    }
  } else {
    return EncodeRecord(r);
  }
}

// {"data": data}, {"error": text, "code": code}: the texts every export answers.
[[nodiscard]] std::string DataReply(const OJson& data);
[[nodiscard]] std::string ErrorReply(std::string_view message, std::string_view code);

// The text of a synchronous reply: DataReply of ReplyData, with a list of
// tasks (a page of a list) written as text at once.
template <class R>
std::string ReplyText(const base::Ctx& ctx, const R& r) {
  if constexpr (std::tuple_size_v<decltype(R::fields())> == 1) {
    using T = typename std::tuple_element_t<0, decltype(R::fields())>::Type;
    if constexpr (std::is_same_v<T, std::vector<domain::Task>>) {
      std::string out = "{\"data\":";
      AppendTaskListJson(out, ctx, r.*(std::get<0>(R::fields()).member));
      out += '}';
      return out;
    }
  }
  return DataReply(ReplyData(ctx, r));
}

class Module {
 public:
  using Factory = std::function<std::unique_ptr<PreparedCall>()>;

  explicit Module(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] const std::string& name() const { return name_; }

  // Registers `Name` of the module object `api` (kept alive by the module).
  template <class Api, class P, class R>
  void Add(const std::string& method, std::shared_ptr<Api> api, base::Status (Api::*fn)(const base::Ctx&, P&, R&)) {
    methods_[method] = [api, fn]() -> std::unique_ptr<PreparedCall> {
      return std::make_unique<Call<P, R>>([api, fn](const base::Ctx& c, P& p, R& r) { return ((*api).*fn)(c, p, r); });
    };
  }
  // The same with a free function or lambda.
  template <class P, class R>
  void Add(const std::string& method, std::function<base::Status(const base::Ctx&, P&, R&)> fn) {
    methods_[method] = [fn]() -> std::unique_ptr<PreparedCall> { return std::make_unique<Call<P, R>>(fn); };
  }

  [[nodiscard]] const Factory* find(std::string_view method) const {
    auto it = methods_.find(method);
    return it == methods_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] std::vector<std::string> methodNames() const;

 private:
  template <class P, class R>
  class Call final : public PreparedCall {
   public:
    using Fn = std::function<base::Status(const base::Ctx&, P&, R&)>;
    explicit Call(Fn fn) : fn_(std::move(fn)) {}
    base::Status decode(const Json& params) override { return DecodeRecord(params, params_, {}); }
    base::Status invoke(const base::Ctx& ctx) override { return fn_(ctx, params_, result_); }
    OJson replyData(const base::Ctx& ctx) const override { return ReplyData(ctx, result_); }
    std::string replyText(const base::Ctx& ctx) const override { return ReplyText(ctx, result_); }
    // A result that stands for another record (an answer sent unwrapped) says so with wholeJSON().
    OJson wholeRecord() const override {
      if constexpr (requires { result_.wholeJSON(); })
        return result_.wholeJSON();
      else
        return EncodeRecord(result_);
    }

   private:
    Fn fn_;
    P params_{};
    R result_{};
  };

  std::string name_;
  std::map<std::string, Factory, std::less<>> methods_;
};

// Modules by name, from library load to process exit.
class Registry {
 public:
  // Replaces a module registered earlier under the same name.
  void Register(const base::Ctx& ctx, std::shared_ptr<const Module> module);
  [[nodiscard]] std::shared_ptr<const Module> Get(const base::Ctx& ctx, std::string_view name) const;
  [[nodiscard]] std::vector<std::string> Names() const;
  // Forgets every module (shut-down: a stopped core answers no module).
  void Clear();

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Module>, std::less<>> modules_;
};

// The methods answered at once and finished in the background.
[[nodiscard]] bool IsAsyncMethod(std::string_view module, std::string_view method);
// Asynchronous methods that log nothing routine and reach the call log only on failure.
[[nodiscard]] bool IsQuietMethod(std::string_view module, std::string_view method);

// The reply code an error names: the first code in the chain, else `fallback`.
[[nodiscard]] std::string FFICodeOf(const base::Error& err, std::string_view fallback);

// A text from outside made fit for one field of a log line.
[[nodiscard]] std::string LogSafe(std::string_view text, size_t max = 128);

class Dispatcher {
 public:
  // (call context, module, method, duration in ms; none for asynchronous calls)
  using CallHook = std::function<void(const base::Ctx&, std::string_view, std::string_view, std::optional<int64_t>)>;
  using EventSender = std::function<base::Status(const base::Ctx&, std::string_view type, std::string_view payload)>;
  // Adds per-call values (the include-archived switch) to a call context.
  using ContextDecorator = std::function<base::Ctx(const base::Ctx&)>;

  Dispatcher(Registry& registry, TaskGroup& tasks, EventSender sender);

  void SetCallHook(CallHook hook);
  void SetContextDecorator(ContextDecorator decorate);
  // Called with op and text when an asynchronous method faults.
  void SetBreadcrumbWriter(std::function<void(const base::Ctx&, std::string_view, std::string_view)> write);

  // The group asynchronous calls run in (background jobs join it too) and the event sender.
  [[nodiscard]] TaskGroup& tasks() { return tasks_; }
  [[nodiscard]] const EventSender& sender() const { return sender_; }

  // The reply to one envelope.
  [[nodiscard]] std::string RPCCall(const base::Ctx& ctx, std::string_view envelope);
  [[nodiscard]] std::string DispatchCall(const base::Ctx& ctx, const std::string& module, const std::string& method,
                                         const std::string& traceID, const Json* params);

 private:
  // DispatchCall with the depth of the params already judged.
  std::string dispatch(const base::Ctx& ctx, const std::string& module, const std::string& method,
                       const std::string& traceID, const Json* params, bool paramsTooDeep);
  std::string dispatchAsync(const base::Ctx& ctx, const std::string& module, const std::string& method,
                            const std::string& traceID, std::unique_ptr<PreparedCall> call);
  void runAsync(const base::Ctx& ctx, const std::string& module, const std::string& method, const std::string& traceID,
                PreparedCall& call);
  base::Ctx callContext(const base::Ctx& ctx, const std::string& traceID) const;
  void report(const base::Ctx& ctx, std::string_view module, std::string_view method,
              std::optional<int64_t> duration) const;

  Registry& registry_;
  TaskGroup& tasks_;
  EventSender sender_;
  mutable std::mutex mu_;
  CallHook hook_;
  ContextDecorator decorate_;
  std::function<void(const base::Ctx&, std::string_view, std::string_view)> breadcrumb_;
};

}  // namespace vostrel::ffi
