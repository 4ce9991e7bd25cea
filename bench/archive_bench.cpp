// Figures of the archive as a history: the table of 1000 read-outs of 300 KB
// in overlapping weeks (first row, whole table, the longest stall of the
// window meanwhile), the table reopened while a 1 GB file is read, the long
// view of a year (joining, first frame, zoom and pan, memory), the
// overlap check against a pass over the same bytes, and verify of the 1000
// read-outs and their records against one SHA-256 pass over their bytes.

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/report.h"
#include "core/archive.h"
#include "core/time_text.h"
#include "flash/archive_record.h"
#include "flash/archive_table.h"
#include "flash/long_view.h"
#include "view/archive_window.h"
#include "view/recording_chart.h"

using namespace velmar;
using namespace velmar::bench;

namespace {

constexpr qint64 ReadOutBytes = 300 * 1000;
const QDateTime Start(QDate(2007, 1, 1), QTime(0, 0));  // a Monday

// What a logger at 1 min writes from Start on for `weeks`: a stamp every
// hour, and where each week ends in the stream.
struct Logged {
  QByteArray bytes;
  std::vector<qint64> weekEnds;
};
Logged logged(int weeks) {
  Logged stream;
  for (int hour = 0; hour < weeks * 168; ++hour) {
    const QDateTime time = Start.addSecs(3600LL * hour);
    stream.bytes += char(0xE0 + time.date().dayOfWeek());
    stream.bytes += char(0xC0 + time.time().hour());
    stream.bytes += char(0x80);
    for (int minute = 0; minute < 60; ++minute) stream.bytes += char(20 + (hour * 7 + minute * 3) % 90);
    if ((hour + 1) % 168 == 0) stream.weekEnds.push_back(stream.bytes.size());
  }
  return stream;
}

// Read-outs of that logger, never erased, once a week from the week its
// memory (300 KB) is full: each holds the 300 KB up to its week's end.
QStringList writeArchive(const QString& folder, int readOuts) {
  const int firstFull = int(ReadOutBytes / (60 * 168 + 3 * 168)) + 1;
  const Logged stream = logged(firstFull + readOuts);
  QDir().mkpath(folder);
  QStringList paths;
  for (int k = 0; k < readOuts; ++k) {
    const qint64 end = stream.weekEnds[std::size_t(firstFull + k)];
    const QDateTime readOut = Start.addDays(7LL * (firstFull + k + 1)).addSecs(60);
    const QString path = QDir(folder).filePath(fileNameTimeText(readOut) + QStringLiteral(".pda"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(stream.bytes.mid(end - ReadOutBytes, ReadOutBytes));
    paths << path;
  }
  return paths;
}

void archiveTable(const QString& folder, const QStringList& paths) {
  const double readAll = medianSeconds(3, [&] {
    for (const QString& path : paths) {
      QFile file(path);
      file.open(QIODevice::ReadOnly);
      (void)file.readAll();
    }
  });
  view::ArchiveWindow window(folder);
  window.show();
  // The window's own beat meanwhile: the longest time between two timeouts.
  QElapsedTimer beat;
  qint64 longestStall = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, beat.restart()); });
  ticker.start(5);
  QElapsedTimer clock;
  clock.start();
  beat.start();
  window.refresh(std::nullopt);
  const qint64 shown = clock.elapsed();  // the rows with their names
  qint64 firstRow = -1;
  while (window.reading()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (firstRow < 0 && !window.cell(0, 3).isEmpty()) firstRow = clock.elapsed();
  }
  const qint64 whole = clock.elapsed();
  // Then the last column, each read-out checked against its record.
  const int checkedColumn = int(archiveHeader().size()), lastRow = int(paths.size()) - 1;
  while (window.cell(lastRow, checkedColumn).isEmpty()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const qint64 checked = clock.elapsed();
  ticker.stop();
  if (window.cell(0, checkedColumn) != QStringLiteral("✓")) std::abort();
  printRow("archive: first row of 1000 read-outs of 300 KB read and shown", format("%.0f ms", double(firstRow)),
           format("%.0f ms with their names", double(shown)), "—", "≤ 100 ms", firstRow <= 100);
  printRow("archive: the whole table of 1000 read-outs", format("%.2f s", double(whole) / 1000),
           format("%.2f s (reading them once)", readAll), times(double(whole) / 1000 / readAll), "≤ 2 s",
           whole <= 2000);
  printRow("archive: the whole table of 1000 read-outs, each checked against its record",
           format("%.2f s", double(checked) / 1000), format("%.2f s (reading them once)", readAll),
           times(double(checked) / 1000 / readAll), "—", true);
  printRow("archive: the longest stall of the window while the table fills and is checked",
           format("%.0f ms", double(longestStall)), "5 ms (its beat)", "—", "≤ 50 ms", longestStall <= 50);
}

// Escape and Ctrl+Shift+O while the table reads a 1 GB file: the window
// reads again at once, and the reading before stops within a few megabytes.
// The window's beat is watched through a read of the same file without
// reopening too: what the machine does to a busy process, not the window.
void reopenDuringLongRead() {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("Archiv"));
  QDir().mkpath(folder);
  {
    // Sparse: a gigabyte of samples of 0, at once and on no disk.
    QFile file(QDir(folder).filePath(fileNameTimeText(Start) + QStringLiteral(".pda")));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 30)) std::abort();
  }
  view::ArchiveWindow window(folder);
  window.show();
  QElapsedTimer beat;
  qint64 longestStall = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, beat.restart()); });
  const auto runUntil = [](const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  };
  const auto watchFrom = [&] {
    longestStall = 0;
    ticker.start(5);
    beat.start();
  };
  std::vector<double> plainStalls, wholeReads, stalls, reopenings, stops;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer clock;
    clock.start();
    watchFrom();
    window.refresh(std::nullopt);
    runUntil([&] { return !window.reading(); });
    wholeReads.push_back(double(clock.elapsed()));
    plainStalls.push_back(double(longestStall));

    watchFrom();
    window.refresh(std::nullopt);
    clock.restart();
    runUntil([&] { return double(clock.elapsed()) >= wholeReads.back() / 3; });  // well into the file
    window.close();
    clock.restart();
    window.refresh(std::nullopt);
    window.show();
    reopenings.push_back(double(clock.elapsed()));
    runUntil([&] { return window.stoppingReadings() == 0; });
    stops.push_back(double(clock.elapsed()));
    runUntil([&] { return !window.reading(); });
    ticker.stop();
    stalls.push_back(double(longestStall));
  }
  const double stall = median(stalls), plainStall = median(plainStalls);
  printRow("archive: reopened while a 1 GB file is read, the longest stall of the window (median of 3)",
           format("%.0f ms", stall),
           format("%.0f ms (the same read, not reopened)", plainStall) +
               format("; the reopening itself %.0f ms", median(reopenings)),
           times(stall / std::max(plainStall, 1.0)), "≤ 50 ms", stall <= 50);
  printRow("archive: the reading before, stopped by the reopening, has ended (median of 3)",
           format("%.0f ms", median(stops)),
           format("%.2f s (the whole file read and indexed)", median(wholeReads) / 1000),
           times(median(stops) / median(wholeReads)), "—", true);
}

void longView(const QStringList& paths) {
  std::vector<ReadOutFile> year;
  qint64 filesBytes = 0;
  for (int k = 0; k < 52; ++k) {
    year.push_back({paths[k], *timeInFileName(paths[k])});
    filesBytes += QFileInfo(paths[k]).size();
  }
  LongView view;
  QImage image(900, 400, QImage::Format_RGB32);
  view::Recording recording;
  const double first = medianSeconds(3, [&] {
    view = joinReadOuts(year);
    recording.index = view.index;
    recording.times = view.times;
    recording.parts = view.parts;
    QPainter painter(&image);
    view::drawRecordingChart(painter, QRectF(image.rect()), recording, {0, double(recording.samples())});
  });
  printRow("long view: first frame of a year, 52 weekly read-outs of 300 KB (join, index, 900×400; median of 3)",
           ms(first), "—", "—", "≤ 200 ms", first <= 0.200);
  double worst = 0;
  const double whole = double(recording.samples());
  for (const double share : {1.0, 0.5, 0.1, 0.01, 0.001, 0.0001}) {
    const view::ChartRange range{whole * (1 - share) / 2, whole * (1 + share) / 2};
    worst = std::max(worst, medianSeconds(5, [&] {
                       QPainter painter(&image);
                       view::drawRecordingChart(painter, QRectF(image.rect()), recording, range);
                     }));
  }
  printRow("long view: zoom or pan frame on a year, 900×400, worst of six zooms (median of 5 each)", ms(worst), "—",
           "—", "≤ 8 ms", worst <= 0.008);
  const double held = double(view.index->memoryBytes() + view.times.memoryBytes());
  const double joined = double(view.index->bytes().size());
  printRow(
      "long view: memory beyond the bytes it shows (index, dates), a year", format("%.2f MB", held / (1 << 20)),
      format("%.1f MB shown, of ", joined / (1 << 20)) + format("%.1f MB in the files", double(filesBytes) / (1 << 20)),
      format("1/%.1f", joined / held), "≤ 1/8", held <= joined / 8);
}

void overlapIsLinear() {
  // Random samples: no period in them makes the overlap longer than the shift.
  std::mt19937 random(1);
  std::vector<std::uint8_t> bytes(6 * 1000 * 1000);
  for (std::uint8_t& byte : bytes) byte = std::uint8_t(random() % 128);
  const auto span = [&](qint64 from, qint64 size) {
    return std::span<const std::uint8_t>(bytes.data() + from, std::size_t(size));
  };
  const auto check = [&](qint64 size) {
    return medianSeconds(5, [&] {
      if (overlapBytes(span(0, size), span(size / 2, size)) != size / 2) std::abort();
    });
  };
  const double small = check(300 * 1000), large = check(3000 * 1000);
  const double pass = medianSeconds(5, [&] {
    if (std::memchr(bytes.data(), 0xFE, bytes.size())) std::abort();  // never there: one full pass
  });
  printRow("overlap: two read-outs of 3 MB against two of 300 KB (median of 5)", ms(large), ms(small),
           times(large / small), "linear: ≤ 15×", large / small <= 15);
  printRow("overlap: two read-outs of 3 MB against one memchr pass over their 6 MB", ms(large), ms(pass),
           times(large / pass), "—", true);
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) std::abort();
  return file.readAll();
}

// The record beside each read-out, as the read-out store writes it.
void writeRecords(const QStringList& paths) {
  for (const QString& path : paths) {
    const QByteArray content = contentOf(path);
    const std::span<const char> bytes(content.constData(), std::size_t(content.size()));
    if (writeArchiveRecord(path, bytes, {.readOut = *timeInFileName(path)}).error) std::abort();
  }
}

// Against the hashing alone, over bytes already in memory: what listing the
// folder, reading them and reading and checking the records adds.
void verifyWholeArchive(const QString& folder, const QStringList& paths) {
  QByteArrayList contents;
  for (const QString& path : paths) contents << contentOf(path);
  const double pass = medianSeconds(3, [&] {
    for (const QByteArray& bytes : contents) (void)QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
  });
  contents.clear();
  const double verify = medianSeconds(3, [&] {
    if (!verifyArchive(folder).empty()) std::abort();
  });
  printRow("verify: 1000 read-outs of 300 KB and their records (median of 3)", format("%.2f s", verify),
           format("%.2f s (one SHA-256 pass over their bytes in memory)", pass), times(verify / pass), "≤ 2×",
           verify <= 2 * pass);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("Archiv"));
  const QStringList paths = writeArchive(folder, 1000);
  writeRecords(paths);
  archiveTable(folder, paths);
  reopenDuringLongRead();
  longView(paths);
  overlapIsLinear();
  verifyWholeArchive(folder, paths);
  return 0;
}
