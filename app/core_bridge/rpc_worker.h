#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/core_bridge/core_exports.h"

namespace vostrel::app {

// The one thread that makes every RPCCall, strictly one after another. Requests and replies
// are copied messages; the worker keeps no state between them.
class RpcWorker {
 public:
  struct Request {
    std::int64_t id = 0;
    std::string action;
    std::string payload;
    std::int64_t deadlineMs = 0;  // on the worker's clock; past it the request is not started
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

  RpcWorker(RPCCallFn rpcCall, FreeStringFn freeString, Clock clock, Post post);
  ~RpcWorker();
  RpcWorker(const RpcWorker&) = delete;
  RpcWorker& operator=(const RpcWorker&) = delete;

  // Starts the thread; later calls do nothing.
  void start();
  bool started() const { return thread_.joinable(); }
  void send(Request request);

 private:
  void run();
  Reply serve(const Request& request);

  RPCCallFn rpcCall_;
  FreeStringFn freeString_;
  Clock clock_;
  Post post_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Request> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vostrel::app
