#include "app/core_bridge/rpc_worker.h"

#include <exception>
#include <vector>

namespace vostrel::app {

RpcWorker::RpcWorker(RPCCallFn rpcCall, FreeStringFn freeString, Clock clock, Post post)
    : rpcCall_(rpcCall), freeString_(freeString), clock_(std::move(clock)), post_(std::move(post)) {}

RpcWorker::~RpcWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RpcWorker::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void RpcWorker::send(Request request) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(request));
  }
  cv_.notify_one();
}

void RpcWorker::run() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    post_(serve(request));
  }
}

RpcWorker::Reply RpcWorker::serve(const Request& request) {
  Reply reply{request.id, std::nullopt, std::nullopt};
  try {
    if (request.action != "rpcCall") {
      reply.error = "Unknown action: " + request.action;
      return reply;
    }
    // The caller has already been told that this call timed out; running it now would let a
    // "failed" write happen anyway and be repeated by a retry.
    if (clock_() >= request.deadlineMs) {
      reply.error = kSkippedError;
      return reply;
    }
    // A service whose core library was never loaded still answers, rather than calling nothing.
    if (!rpcCall_) {
      reply.error = kNoCoreError;
      return reply;
    }
    std::vector<char> arg(request.payload.begin(), request.payload.end());
    arg.push_back('\0');
    char* out = rpcCall_(arg.data());
    if (!out) {
      reply.error = "RPCCall returned no reply";
      return reply;
    }
    reply.result = std::string(out);
    freeString_(out);
  } catch (const std::exception& e) {
    reply.result.reset();
    reply.error = e.what();
  }
  return reply;
}

}  // namespace vostrel::app
