/*
 * Runs an httplib server on a background thread. start() binds before it launches the loop, so
 * url() has a real port once it returns. stop() raises the flag that pause() waits on before it
 * ends the loop and joins.
 */
#include "tests/fakes/loopback.h"

#include <fmt/format.h>

namespace vostrel::fakes {

namespace {
void Configure(httplib::Server& s) {
  // Short keep-alive so a client that never closes cannot hold stop() up.
  s.set_keep_alive_timeout(1);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
}
}  // namespace

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { Configure(*server_); }

LoopbackServer::LoopbackServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
  Configure(*server_);
}

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
  // A joinable thread means the server was started already; is_valid() is false when an SSLServer
  // could not load its certificate or key.
  if (thread_.joinable() || !server_->is_valid()) return false;
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the loop runs; connections queue meanwhile.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void LoopbackServer::stop() {
  {
    // Set under the mutex, so a handler between its check and its sleep in pause() cannot miss the
    // notify.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

bool LoopbackServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // The flag is not reset, so later pauses return false at once.
  return !cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

}  // namespace vostrel::fakes
