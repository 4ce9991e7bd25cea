#include "core/quit_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace velmar {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
  const int savedErrno = errno;  // the interrupted code may be about to read it
  const char byte = char(number);
  [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(std::initializer_list<int> numbers, QObject* parent) : QObject(parent) {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  // A series reads its settings anew on SIGHUP and goes on: a write to a
  // slow pipe that the signal interrupts goes on too, not failed with EINTR.
  action.sa_flags = SA_RESTART;
  numbers_.assign(numbers.begin(), numbers.end());
  for (const int number : numbers_) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  for (const int number : numbers_) ::signal(number, SIG_DFL);
}

void QuitSignals::drain() {
  char byte;
  while (::read(signalPipe[0], &byte, 1) == 1) emit received(int(byte));
}

void QuitSignals::raiseAgain(int number) {
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace velmar
