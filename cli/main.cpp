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

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
  const char byte = char(number);
  [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QList<QByteArray> arguments;  // as bytes: QCoreApplication::arguments() would lose a name that is not UTF-8
  for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
  const velmar::cli::Parsed parsed = velmar::cli::parseRequest(arguments);
  if (!parsed.request) {
    std::fprintf(stderr, "velmar-cli: %s\n\n%s", parsed.error.toLocal8Bit().constData(), velmar::cli::Usage);
    return velmar::cli::UsageError;
  }
  velmar::cli::Run run(*parsed.request, stdout, stderr);
  QObject::connect(&run, &velmar::cli::Run::finished, &app, &QCoreApplication::exit);

  // Signals reach the run through the event loop, so that the stop a
  // read-out owes goes out first. Ctrl+C ends with 130 as documented; the
  // others end the process by the signal itself, as its sender expects.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  QSocketNotifier signalled(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalled, &QSocketNotifier::activated, &run, [&] {
    char byte;
    while (::read(signalPipe[0], &byte, 1) == 1) {
      const int number = byte;
      if (number == SIGINT) {
        run.interrupt();
        continue;
      }
      run.leave();
      std::fflush(nullptr);
      ::signal(number, SIG_DFL);
      ::raise(number);
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(number, &action, nullptr);

  run.start();
  return QCoreApplication::exec();
}
