// velmar-snapshot: starts the main window in a working directory whose
// velmar.ini names a logger, reads the flash out as a user would by clicking
// "FlashLesen", and saves a picture of the window once the chart is drawn;
// with a third argument also one of the window "Aufzeichnung".
//
//   velmar-snapshot WORKING_DIRECTORY OUTPUT.png [RECORDING.png]

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "app/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: velmar-snapshot WORKING_DIRECTORY OUTPUT.png [RECORDING.png]\n");
    return 2;
  }
  const QString directory = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  const QString recordingOutput = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();

  velmar::TMainForm form(directory);
  if (form.startupFailed()) return 1;
  form.show();

  QElapsedTimer elapsed;
  elapsed.start();
  bool clicked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!clicked && elapsed.elapsed() > 300) {
      form.findChild<QPushButton*>(QStringLiteral("FlashLesen"))->click();
      clicked = true;
    }
    // Done once the read-out is charted and the stop command has gone out.
    const bool done =
        clicked && QFile::exists(form.workingFilePath()) &&
        form.findChild<QWidget*>(QStringLiteral("LSendbytes"))->property("text") == QStringLiteral("\x1b\x1b\x1b");
    if (done || elapsed.elapsed() > 60000) {
      poll.stop();
      QTimer::singleShot(300, [&, done] {
        const bool saved = form.grab().save(output);
        if (recordingOutput.isEmpty()) return QApplication::exit(done && saved ? 0 : 1);
        for (QAction* action : form.findChild<QWidget*>(QStringLiteral("Image1"))->actions())
          if (action->text().startsWith(QStringLiteral("Ganze Aufzeichnung"))) action->trigger();
        QTimer::singleShot(500, [&, done, saved] {
          QWidget* recording = form.findChild<QWidget*>(QStringLiteral("Aufzeichnung"));
          const bool savedToo = recording && recording->grab().save(recordingOutput);
          QApplication::exit(done && saved && savedToo ? 0 : 1);
        });
      });
    }
  });
  poll.start(50);
  return QApplication::exec();
}
