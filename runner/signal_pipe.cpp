/*
 * Carries signals from the handler to the event loop through one process-wide socket pair, because
 * a handler may call only async-signal-safe functions such as write.
 */
#include "runner/signal_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vostrel::runner {
namespace {
int gPipe[2] = {-1, -1};

void onSignal(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(gPipe[0], &byte, 1);
  errno = saved;
}
}  // namespace

SignalPipe::SignalPipe(const std::vector<int>& signalNumbers, QObject* parent)
    : QObject(parent), signals_(signalNumbers) {
  // Created once and kept open, so a later instance reuses the same pair.
  if (gPipe[0] < 0) {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe);
  }
  notifier_ = std::make_unique<QSocketNotifier>(gPipe[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalPipe::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : signals_) ::sigaction(s, &action, nullptr);
}

SignalPipe::~SignalPipe() {
  for (int s : signals_) ::signal(s, SIG_DFL);
}

void SignalPipe::drain() {
  // Each byte is one signal number; the non-blocking read ends the loop once the socket is empty.
  unsigned char byte = 0;
  while (::read(gPipe[1], &byte, 1) == 1) emit received(byte);
}

}  // namespace vostrel::runner
