#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <cstdio>
#include <exception>

#include "app/language.h"
#include "app/main_form.h"
#include "app/start_options.h"

int main(int argc, char** argv) {
  // Read before the application exists: --help and --version need no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const velmar::StartOptions options = velmar::parseStartOptions(arguments, QDir::currentPath(), QDir::homePath());
  if (!options.text.isEmpty()) {
    std::fputs(options.text.toLocal8Bit().constData(), stdout);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmar"));
  velmar::speakGerman(app);
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "velmar: %s\n", options.error.toLocal8Bit().constData());
    QMessageBox::critical(nullptr, QStringLiteral("Fehler"), options.error);
    return 64;
  }
  try {
    velmar::TMainForm MainForm(options.workingDirectory);
    // Without a logger the program has nothing to do, unless it was asked
    // to show a file: that works without one.
    if (MainForm.startupFailed()) {
      if (options.dataFile.isEmpty()) return 1;
      MainForm.continueWithoutLogger();
    }
    MainForm.closeOnQuitSignals();
    MainForm.show();
    if (!options.dataFile.isEmpty()) MainForm.loadDataFile(options.dataFile);
    return QApplication::exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QStringLiteral("Fehler"), QString::fromLocal8Bit(error.what()));
    return 1;
  }
}
