// velmar-cli: every logger command from a shell, for scripted read-outs.
// See `velmar-cli` without arguments, or man velmar-cli.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#include "cli/cli_request.h"
#include "cli/cli_run.h"

namespace {

int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(interruptPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const velmar::cli::Parsed parsed = velmar::cli::parseRequest(QCoreApplication::arguments().mid(1));
  if (!parsed.request) {
    std::fprintf(stderr, "velmar-cli: %s\n\n%s", parsed.error.toLocal8Bit().constData(), velmar::cli::Usage);
    return velmar::cli::UsageError;
  }
  velmar::cli::Run run(*parsed.request, stdout, stderr);
  QObject::connect(&run, &velmar::cli::Run::finished, &app, &QCoreApplication::exit);

  // Ctrl+C reaches the run through the event loop: the stop goes out first.
  if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  QSocketNotifier interrupted(interruptPipe[0], QSocketNotifier::Read);
  QObject::connect(&interrupted, &QSocketNotifier::activated, &run, [&] {
    char byte;
    while (::read(interruptPipe[0], &byte, 1) == 1) {
    }
    run.interrupt();
  });
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  ::sigaction(SIGINT, &action, nullptr);

  run.start();
  return QCoreApplication::exec();
}
