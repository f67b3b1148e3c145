/*
 * Speaks enough SMTP over TLS to take mail from a client and keep it for the test. start()
 * prepares the TLS context and the listening socket, then hands both to one thread, where serve()
 * accepts a connection and runs session() on it to the end before accepting the next. The session
 * answers line by line and bends its replies to the chosen failure. Records shared with the test
 * thread are guarded by mu_; the stop flag and the active descriptor are atomics, so stop() can
 * interrupt a blocked thread.
 */
#include "tests/fakes/smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vostrel::fakes {

namespace {

// EVP_DecodeBlock counts padding as decoded bytes, so each trailing '=' takes one off: "TWE="
// reports 3 bytes and yields the 2 of "Ma". Malformed input gives an empty string.
std::string decodeBase64(const std::string& in) {
  std::string out(in.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return {};
  size_t len = static_cast<size_t>(n);
  if (in.size() >= 1 && in[in.size() - 1] == '=') --len;
  if (in.size() >= 2 && in[in.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

// Line-wise reading and writing over one TLS connection.
class Conn {
 public:
  explicit Conn(SSL* ssl) : ssl_(ssl) {}
  // One read may bring several lines or part of one, so whatever follows the first CRLF stays in
  // buf_ for the next call. The line is returned without its CRLF; on a closed or failed
  // connection an unfinished line is dropped.
  bool readLine(std::string& line) {
    for (;;) {
      if (auto nl = buf_.find("\r\n"); nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return true;
      }
      char tmp[4096];
      const int n = SSL_read(ssl_, tmp, sizeof tmp);
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  bool send(const std::string& text) {
    return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
  }

 private:
  SSL* ssl_;
  std::string buf_;
};

bool startsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

}  // namespace

FakeSmtpServer::FakeSmtpServer(const IssuedCert& cert, std::string user, std::string code)
    : cert_(cert.certFile), key_(cert.keyFile), user_(std::move(user)), code_(std::move(code)) {}

FakeSmtpServer::~FakeSmtpServer() {
  // Joins the thread before the context it creates sessions from is freed.
  stop();
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// A failure part way leaves the context and the socket in their members, where stop() and the
// destructor release them.
bool FakeSmtpServer::start() {
  SSL_CTX* c = SSL_CTX_new(TLS_server_method());
  if (!c) return false;
  ctx_ = c;
  if (SSL_CTX_use_certificate_chain_file(c, cert_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(c, key_.c_str(), SSL_FILETYPE_PEM) != 1)
    return false;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0)
    return false;
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
  return true;
}

// The exchange lets only the first call through. Shutting the sockets down wakes a thread blocked
// in accept4 or in a read; the listening descriptor is closed only after the join, so its number
// cannot be reused while the thread still has it.
void FakeSmtpServer::stop() {
  if (stopping_.exchange(true)) return;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (int fd = activeFd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void FakeSmtpServer::fail(SmtpFailure f) {
  std::lock_guard lk(mu_);
  failure_ = f;
}

std::vector<MailRecord> FakeSmtpServer::messages() const {
  std::lock_guard lk(mu_);
  return messages_;
}

int FakeSmtpServer::connections() const {
  std::lock_guard lk(mu_);
  return connections_;
}

std::vector<std::string> FakeSmtpServer::commands() const {
  std::lock_guard lk(mu_);
  return commands_;
}

void FakeSmtpServer::serve() {
  while (!stopping_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    activeFd_ = fd;
    {
      std::lock_guard lk(mu_);
      // Counted before the TLS handshake, so a client that rejects the certificate is counted too.
      ++connections_;
    }
    session(fd);
    // Cleared before the close, so that a later stop() does not shut down a number that may
    // already belong to another socket.
    activeFd_ = -1;
    ::close(fd);
  }
}

void FakeSmtpServer::session(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  SmtpFailure failure;
  {
    std::lock_guard lk(mu_);
    // Read once per connection: a fail() call made during a session affects the next one.
    failure = failure_;
  }
  Conn c(ssl);
  auto finish = [&] {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  };
  c.send("220 fake.smtp ESMTP ready\r\n");
  if (failure == SmtpFailure::DropAfterGreeting) return finish();
  MailRecord mail;
  bool authed = false;
  std::string line;
  while (c.readLine(line)) {
    {
      std::lock_guard lk(mu_);
      commands_.push_back(line);
    }
    auto checkPlain = [&](const std::string& b64) {
      const std::string plain = decodeBase64(b64);
      // NUL, user, NUL, code: for "u" and "c" the four bytes 00 75 00 63. The NULs are built by
      // count because a "\0" literal would append nothing. A client that sends an authorization
      // identity before the first NUL does not match.
      const std::string want = std::string(1, '\0') + user_ + std::string(1, '\0') + code_;
      authed = failure != SmtpFailure::Login && plain == want;
      c.send(authed ? "235 2.7.0 Authentication successful\r\n" : "535 5.7.8 Error: authentication failed\r\n");
    };
    if (startsWithNoCase(line, "EHLO") || startsWithNoCase(line, "HELO")) {
      c.send("250-fake.smtp\r\n250-AUTH PLAIN\r\n250 SIZE 104857600\r\n");
    } else if (startsWithNoCase(line, "AUTH PLAIN")) {
      // 11 is the length of "AUTH PLAIN" and one space. With nothing after it, the client is
      // prompted with 334 and sends the credentials on a line of their own.
      std::string rest = line.size() > 11 ? line.substr(11) : "";
      if (rest.empty()) {
        c.send("334 \r\n");
        if (!c.readLine(rest)) break;
      }
      checkPlain(rest);
    } else if (startsWithNoCase(line, "MAIL FROM:")) {
      if (!authed) {
        c.send("530 5.7.0 Authentication required\r\n");
        continue;
      }
      // Starts a fresh record, dropping earlier recipients. The text after the colon is kept as
      // sent, so "MAIL FROM:<a@b>" gives "<a@b>", brackets included.
      mail = MailRecord{line.substr(10), {}, {}};
      c.send("250 2.1.0 Ok\r\n");
    } else if (startsWithNoCase(line, "RCPT TO:")) {
      mail.rcpt.push_back(line.substr(8));
      c.send("250 2.1.5 Ok\r\n");
    } else if (startsWithNoCase(line, "DATA")) {
      if (failure == SmtpFailure::DataCommand) {
        c.send("554 5.5.1 Error: no valid recipients\r\n");
        continue;
      }
      c.send("354 End data with <CR><LF>.<CR><LF>\r\n");
      // The end test sees the raw line, before a leading dot is removed: "." ends the message,
      // while ".." is data and becomes ".". Each line gets back the CRLF that readLine took off.
      std::string data, l;
      while (c.readLine(l) && l != ".") data += (l.starts_with(".") ? l.substr(1) : l) + "\r\n";
      // Refused only after the body was read; its lines would otherwise be taken for commands.
      if (failure == SmtpFailure::DataEnd) {
        c.send("554 5.7.1 Message rejected\r\n");
        continue;
      }
      mail.data = std::move(data);
      {
        std::lock_guard lk(mu_);
        messages_.push_back(mail);
      }
      c.send("250 2.0.0 Ok: queued\r\n");
    } else if (startsWithNoCase(line, "QUIT")) {
      // The message was recorded at the end of DATA, so this failure leaves it in messages().
      if (failure == SmtpFailure::Quit) {
        c.send("451 4.3.0 Error: try again\r\n");
        break;
      }
      c.send("221 2.0.0 Bye\r\n");
      break;
    } else if (startsWithNoCase(line, "RSET") || startsWithNoCase(line, "NOOP")) {
      c.send("250 2.0.0 Ok\r\n");
    } else {
      c.send("502 5.5.2 Error: command not recognized\r\n");
    }
  }
  finish();
}

}  // namespace vostrel::fakes
