// Mailing a debug pack to the user's own mailbox: one message from the
// address to itself with the zip attached, sent over implicit TLS (port 465,
// chain and host name checked) after AUTH PLAIN with the mailbox's
// authorisation code. The message is produced while it is sent, so the zip
// is never held whole in memory. The code is never logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::ffi {

inline constexpr int64_t kMailAttachmentLimit = 52428800;

struct SmtpOptions {
  std::string host;  // the provider's server (a setting)
  int port = 465;
  std::string caFile;  // tests: the CA they made
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds sessionTimeout{120000};
};

// The provider's server unless the setting "smtp.host" names another.
[[nodiscard]] SmtpOptions DefaultSmtpOptions();

// (fraction 0..1, bytes of the zip read, total)
using MailProgress = std::function<void(double, int64_t, int64_t)>;

// "Vostrel 调试包 2025-01-02 15:04:05" as RFC 2047 encoded words (Q, utf-8).
[[nodiscard]] std::string EncodedSubject(std::string_view subject);

// The message, read in chunks: headers, the text part, the zip in base64
// lines of 76 characters, the closing boundary; every line ends CR LF.
class MailMessage {
 public:
  static base::Result<std::unique_ptr<MailMessage>> Open(const std::string& address, const std::string& subject,
                                                         const std::string& zipPath, int64_t zipSize,
                                                         MailProgress progress);
  ~MailMessage();
  MailMessage(const MailMessage&) = delete;
  MailMessage& operator=(const MailMessage&) = delete;

  // Up to `n` bytes of the message; 0 at its end. A read failure of the zip is an error.
  [[nodiscard]] base::Result<size_t> Read(char* out, size_t n);

 private:
  MailMessage() = default;
  bool refill();

  std::FILE* zip_ = nullptr;
  int64_t total_ = 0;
  int64_t read_ = 0;
  MailProgress progress_;
  std::string boundary_;
  std::string pending_;  // produced, not yet handed out
  size_t pos_ = 0;
  std::string carry_;  // zip bytes short of a whole base64 group
  std::string line_;   // base64 characters of the line being filled
  bool zipDone_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

[[nodiscard]] base::Status SendViaSMTP(const base::Ctx& ctx, const SmtpOptions& opts, const std::string& address,
                                       const std::string& authCode, const std::string& zipPath, int64_t zipSize,
                                       MailProgress progress);

}  // namespace vostrel::ffi
