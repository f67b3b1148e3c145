#pragma once

#include <string>

namespace vostrel::app {

// The request id of one user action; it travels to the core as "_trace_id" and is written into
// every log line of the action on both sides.
class TraceContext {
 public:
  static constexpr int kIdLength = 12;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";

  // A fresh id: 12 characters drawn uniformly from the 64-character alphabet with a secure source.
  static TraceContext create();
  static TraceContext from(std::string id) { return TraceContext(std::move(id)); }

  const std::string& requestId() const { return id_; }

 private:
  explicit TraceContext(std::string id) : id_(std::move(id)) {}
  std::string id_;
};

}  // namespace vostrel::app
