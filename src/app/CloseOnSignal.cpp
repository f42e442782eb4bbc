#include "app/CloseOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zelmor {

namespace {

// The handler only writes a byte into the pipe; the event loop reads it.
int g_pipe[2] = {-1, -1};

extern "C" void WakeOnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CloseOnSignal::Install() {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = WakeOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

CloseOnSignal::CloseOnSignal(QWidget& window)
    : window_(window), notifier_(new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this)) {
  notifier_->setEnabled(g_pipe[0] >= 0);
  connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::Close);
}

void CloseOnSignal::Close() {
  char bytes[64];
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  window_.close();
}

}  // namespace zelmor
