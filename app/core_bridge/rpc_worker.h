#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/ffi/core_exports.h"

namespace vostrel::app {

// How far the quick lane has got, for the bulk lane to wait on: a long load starts only once
// every quick call sent before it has run, so it reads whatever those calls wrote, and only while
// no quick call waits, since the core's database serves one statement at a time.
class LaneOrder {
 public:
  void queued();
  void served(std::int64_t id);
  // While held, no long load starts (the start holds them until its first window is drawn).
  void hold();
  void release();
  // Waits until the call numbered `id` has run, no quick call is waiting and nothing holds the
  // long loads; false when stopped first.
  bool waitServed(std::int64_t id);
  void stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t served_ = 0;
  std::int64_t waiting_ = 0;
  int held_ = 0;
  bool stopped_ = false;
};

// A thread that makes RPCCalls strictly one after another. Requests and replies are copied
// messages; the worker keeps no state between them. The service runs two: one for quick calls
// and one for the long loads, so a page never waits behind a list of every task.
class RpcWorker {
 public:
  struct Request {
    std::int64_t id = 0;
    std::string action;
    std::string payload;
    std::int64_t deadlineMs = 0;  // on the worker's clock; past it the request is not started
    std::int64_t after = 0;       // a quick call that must have run first; 0 for none
    // Writes the payload on the worker, in the request's turn, when given: a request carrying a
    // long text is encoded off the interface thread and still reaches the core in its place.
    std::function<std::string()> prepare;
  };
  struct Reply {
    std::int64_t id = 0;
    std::optional<std::string> result;
    std::optional<std::string> error;
  };
  using Clock = std::function<std::int64_t()>;
  // Hands a reply to the interface thread; called on the worker thread.
  using Post = std::function<void(Reply)>;

  static constexpr const char* kSkippedError = "FFI call timed out before start: rpcCall";
  static constexpr const char* kNoCoreError = "the core library is not loaded";

  // `order`, when given, is told of every served call (`marks`) or waited on (`after`).
  RpcWorker(RPCCallFn rpcCall, FreeStringFn freeString, Clock clock, Post post,
            std::shared_ptr<LaneOrder> order = nullptr, bool marks = false);
  // Waits for an idle thread; one inside a core call is let go instead of waited for (the exit
  // never waits for a long load), and it ends once that call returns, posting nothing more.
  ~RpcWorker();
  RpcWorker(const RpcWorker&) = delete;
  RpcWorker& operator=(const RpcWorker&) = delete;

  // Starts the thread; later calls do nothing.
  void start();
  bool started() const { return thread_.joinable(); }
  void send(Request request);

 private:
  // What the thread uses: it may outlive the worker by the call it is making.
  struct Shared {
    RPCCallFn rpcCall;
    FreeStringFn freeString;
    Clock clock;
    Post post;
    std::shared_ptr<LaneOrder> order;
    bool marks = false;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Request> queue;
    bool stopping = false;
    bool busy = false;
  };
  static void run(const std::shared_ptr<Shared>& shared);
  static Reply serve(Shared& shared, Request& request);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vostrel::app
