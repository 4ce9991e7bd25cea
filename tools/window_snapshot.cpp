// velmar-snapshot: starts the main window in a working directory whose
// velmar.ini names a logger, reads the flash out as a user would by clicking
// "FlashLesen", and saves a picture of the window once the chart is drawn;
// with a third argument also one of the window "Aufzeichnung", and with a
// fourth one of the window "Messreihe" showing ten minutes at 1 s of a
// fridge against its limits, with a gap (made up here: a real series of
// that length would take ten minutes).
//
//   velmar-snapshot WORKING_DIRECTORY OUTPUT.png [RECORDING.png [SERIES.png]]

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "app/main_form.h"
#include "core/series_file.h"
#include "view/series_window.h"

namespace {

bool saveSeriesPicture(const QString& output) {
  velmar::Quantity fridge;
  fridge.name = QStringLiteral("Temperatur");
  fridge.unit = QStringLiteral("°C");
  fridge.raw1 = 0;
  fridge.value1 = -10;
  fridge.raw2 = 127;
  fridge.value2 = 21.75;
  fridge.lower = 2;
  fridge.upper = 8;
  velmar::SeriesData data;
  velmar::view::SeriesWindow window(data);
  window.setQuantity(fridge);
  const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
  window.setRunning(true, velmar::seriesFileName(start));
  for (int second = 0; second < 600; ++second) {
    // The door opened for a while after five minutes; the logger away for 20 s before that.
    const double celsius = 5 + 2 * std::sin(second / 40.0) + (second > 300 && second < 420 ? 6 : 0);
    const bool gap = second >= 240 && second < 260;
    velmar::MonitorPoint point{start.addSecs(second), std::nullopt, fridge};
    if (!gap) point.raw = std::uint8_t(std::lround(fridge.rawOf(celsius)));
    data.add(point);
    window.takePoint(point);
  }
  window.resize(900, 480);
  window.show();
  QApplication::processEvents();
  return window.grab().save(output);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: velmar-snapshot WORKING_DIRECTORY OUTPUT.png [RECORDING.png [SERIES.png]]\n");
    return 2;
  }
  const QString directory = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  const QString recordingOutput = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
  const QString seriesOutput = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();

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
          const bool seriesSaved = seriesOutput.isEmpty() || saveSeriesPicture(seriesOutput);
          QApplication::exit(done && saved && savedToo && seriesSaved ? 0 : 1);
        });
      });
    }
  });
  poll.start(50);
  return QApplication::exec();
}
