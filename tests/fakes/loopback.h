// A cpp-httplib server on 127.0.0.1 at a free port, in a thread of its own:
// the ground every fake peer (cloud server, AI provider, ...) is built on.
//
//   fakes::LoopbackServer srv;                       // or LoopbackServer(cert, key) for HTTPS
//   srv.http().Post("/echo", [](const httplib::Request& q, httplib::Response& r) {
//     r.set_content(q.body, "text/plain");
//   });
//   ASSERT_TRUE(srv.start());                        // returns once it accepts
//   net::Send(ctx, {.method = "POST", .url = srv.url("/echo"), .body = "hi"});
//   srv.stop();                                      // the destructor stops it too
//
// Handlers that must hang (a stall, a slow answer) wait through pause(), which
// returns early once stop() began, so stopping never waits for them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vostrel::fakes {

class LoopbackServer {
 public:
  LoopbackServer();
  // HTTPS with the given PEM files (see test_pki.h).
  LoopbackServer(const std::string& certFile, const std::string& keyFile);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers here before start().
  [[nodiscard]] httplib::Server& http() { return *server_; }
  // Binds 127.0.0.1:0 and serves; false when binding or the TLS files failed.
  [[nodiscard]] bool start();
  // Wakes paused handlers, stops serving and joins the thread. Idempotent.
  void stop();

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https for a TLS server).
  [[nodiscard]] std::string url(std::string_view path = "") const;

  // Sleeps up to `d`; false when cut short by stop().
  bool pause(std::chrono::milliseconds d);
  [[nodiscard]] bool stopping() const { return stopping_.load(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace vostrel::fakes
