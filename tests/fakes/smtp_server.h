// A small SMTP server over implicit TLS on loopback (the mail provider's
// port-465 form), with a certificate from the test's own CA. It checks AUTH
// PLAIN against the expected user and code, records each accepted message
// (dot-stuffing undone) and can be scripted to fail the login, refuse the
// DATA command or the message, fail QUIT, or drop the connection.
//
//   fakes::FakeSmtpServer smtp(cert, "me@qq.com", "authcode");
//   ASSERT_TRUE(smtp.start());
//   opts.host = "127.0.0.1"; opts.port = smtp.port(); opts.caFile = pki.caFile();
//   ... smtp.messages()[0].data ...
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/test_pki.h"

namespace vostrel::fakes {

struct MailRecord {
  std::string from;
  std::vector<std::string> rcpt;
  std::string data;  // as received between DATA and the final ".", without dot-stuffing
};

enum class SmtpFailure { None, Login, DataCommand, DataEnd, Quit, DropAfterGreeting };

class FakeSmtpServer {
 public:
  FakeSmtpServer(const IssuedCert& cert, std::string user, std::string code);
  ~FakeSmtpServer();
  FakeSmtpServer(const FakeSmtpServer&) = delete;
  FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

  [[nodiscard]] bool start();
  void stop();
  [[nodiscard]] int port() const { return port_; }

  void fail(SmtpFailure f);
  [[nodiscard]] std::vector<MailRecord> messages() const;
  [[nodiscard]] int connections() const;
  // Every command line received (the AUTH line included, for tests that look for the code).
  [[nodiscard]] std::vector<std::string> commands() const;

 private:
  void serve();
  void session(int fd);

  std::string cert_, key_, user_, code_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> activeFd_{-1};
  mutable std::mutex mu_;
  SmtpFailure failure_ = SmtpFailure::None;
  std::vector<MailRecord> messages_;
  std::vector<std::string> commands_;
  int connections_ = 0;
};

}  // namespace vostrel::fakes
