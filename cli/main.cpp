// velmar-cli: every logger command from a shell, for scripted read-outs.
// See `velmar-cli` without arguments, or man velmar-cli.

#include <signal.h>

#include <QCoreApplication>

#include <cstdio>

#include "cli/cli_request.h"
#include "cli/cli_run.h"
#include "core/quit_signals.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QList<QByteArray> arguments;  // as bytes: QCoreApplication::arguments() would lose a name that is not UTF-8
  for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
  const velmar::cli::Parsed parsed = velmar::cli::parseRequest(arguments);
  if (!parsed.request) {
    std::fprintf(stderr, "velmar-cli: %s\n\n%s", parsed.error.toLocal8Bit().constData(), velmar::cli::usage().c_str());
    return velmar::cli::UsageError;
  }
  velmar::cli::Run run(*parsed.request, stdout, stderr);
  QObject::connect(&run, &velmar::cli::Run::finished, &app, &QCoreApplication::exit);

  // Signals reach the run through the event loop, so that the stop a
  // read-out owes goes out first. Ctrl+C ends with 130 as documented; the
  // others end the process by the signal itself, as its sender expects,
  // but SIGHUP, which a series takes as the word to read velmar.ini anew.
  velmar::QuitSignals signalled({SIGINT, SIGTERM, SIGHUP, SIGPIPE});
  if (!signalled.watching()) return 1;
  QObject::connect(&signalled, &velmar::QuitSignals::received, &run, [&](int number) {
    if (number == SIGINT) return run.interrupt();
    if (number == SIGHUP && run.reloadSettings()) return;
    run.leave();
    std::fflush(nullptr);
    velmar::QuitSignals::raiseAgain(number);
  });

  run.start();
  return QCoreApplication::exec();
}
