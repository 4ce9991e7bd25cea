// Figures of the whole-recording view: the first frame of a read-out, the
// index (min/max pyramid) of a 100 MB file against one memchr pass over it,
// a frame at any zoom on that file, and the index's memory against the file.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/report.h"
#include "core/limit_watch.h"
#include "flash/limit_statistics.h"
#include "link/end_mark.h"
#include "tools/sim/logger_model.h"
#include "view/recording_chart.h"
#include "view/series_chart.h"

using namespace velmar;
using namespace velmar::bench;

namespace {

// A recording of `size` bytes: samples at one minute with a stamp every hour.
std::string loggedBytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (int hour = 0; bytes.size() < size; ++hour) {
    bytes += char(0xE1 + hour / 24 % 7);
    bytes += char(0xC0 + hour % 24);
    bytes += char(0x80);
    for (int minute = 0; minute < 60; ++minute) bytes += char(20 + (hour * 7 + minute * 3) % 90);
  }
  bytes.resize(size);
  return bytes;
}

view::Recording recordingOf(std::shared_ptr<const RecordingIndex> index) {
  view::Recording recording;
  recording.index = std::move(index);
  recording.times = RecordingTimes(recording.index, toWallSeconds(QDateTime::currentDateTime()));
  return recording;
}

// The index with its stamp checkpoints and the dates, by their own accounting.
void memoryRow(const std::string& what, const view::Recording& recording) {
  const double file = double(recording.index->bytes().size()) / (1 << 20);
  const double held = double(recording.index->memoryBytes() + recording.times.memoryBytes()) / (1 << 20);
  printRow("view: memory beyond the file's bytes (index, stamps, dates) for " + what, format("%.1f MB", held),
           format("%.0f MB (the file)", file), format("1/%.1f", file / held), "≤ 1/8", held <= file / 8);
}

void draw(QImage& image, const view::Recording& recording, const view::ChartRange& range) {
  QPainter painter(&image);
  view::drawRecordingChart(painter, QRectF(image.rect()), recording, range);
}

void firstFrameOfAReadOut() {
  QTemporaryDir dir;
  const std::string flash = sim::demoFlash(70, 300000);  // a 300000-byte read-out, logged data all through
  const QString path = dir.filePath("Flash.tmp");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(flash.data(), qint64(flash.size()));
  file.close();
  QImage image(900, 400, QImage::Format_RGB32);
  const double frame = medianSeconds(9, [&] {
    auto index = RecordingIndex::ofFile(path);
    const view::Recording recording = recordingOf(std::make_shared<const RecordingIndex>(std::move(*index)));
    draw(image, recording, {0, double(recording.samples())});
  });
  const double floor = medianSeconds(9, [&] {
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    (void)bytes;
  });
  printRow("view: first frame of a 300000-byte read-out (index, dates, 900×400 frame; median of 9)", ms(frame),
           ms(floor) + " (reading the file once)", times(frame / floor), "≤ 20 ms", frame <= 0.020);
}

void largeFile() {
  const std::string bytes = loggedBytes(100u << 20);
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const double memchrPass = medianSeconds(5, [&] {
    const void* found = std::memchr(bytes.data(), 0xFE, bytes.size());  // never there: one full pass
    if (found) std::abort();
  });
  std::shared_ptr<const RecordingIndex> index;
  const double build = medianSeconds(3, [&] { index = std::make_shared<const RecordingIndex>(span); });
  printRow("view: min/max pyramid of a 100 MB file, a stamp every hour at 1 min (median of 3)", ms(build),
           ms(memchrPass) + " (one memchr pass)", times(build / memchrPass), "≤ 30×", build <= 30 * memchrPass);
  const view::Recording recording = recordingOf(index);
  memoryRow("the 100 MB recording", recording);
  {
    // The worst content for stamps: one before every sample.
    std::string stamped;
    while (stamped.size() < (64u << 20)) stamped += "\xE1\xC8\x80\x20";
    const std::span<const std::uint8_t> stampedSpan(reinterpret_cast<const std::uint8_t*>(stamped.data()),
                                                    stamped.size());
    memoryRow("a 64 MB file with a stamp before every sample",
              recordingOf(std::make_shared<const RecordingIndex>(stampedSpan)));
  }

  Quantity quantity;  // both limits, each crossed every day by the bench's values
  quantity.lower = 30;
  quantity.upper = 80;
  LimitReport limits;
  const double statistics = medianSeconds(3, [&] { limits = limitStatistics(*index, quantity); });
  printRow("limit statistics (both limits) over the 100 MB file (median of 3)", ms(statistics),
           ms(build) + " (building the index)", times(statistics / build), "≤ 1×",
           limits.lower && limits.upper && statistics <= build);

  QImage image(900, 400, QImage::Format_RGB32);
  const double whole = double(recording.samples());
  double worst = 0;
  for (const double zoomSpan : {whole, whole / 10, whole / 1000, 5000.0, 500.0, 50.0}) {
    const double from = whole / 3;  // any place will do; panning draws the same frames
    const double t = medianSeconds(5, [&] { draw(image, recording, {from, std::min(whole, from + zoomSpan)}); });
    if (getenv("VELMAR_BENCH_DETAIL")) std::fprintf(stderr, "span %.0f: %.2f ms\n", zoomSpan, t * 1e3);
    worst = std::max(worst, t);
  }
  printRow("view: zoom or pan frame on a 100 MB file, 900×400, worst of six zooms (median of 5 each)", ms(worst), "—",
           "—", "≤ 8 ms", worst <= 0.008);
}

// A day of a series at 1 s, with a gap now and then, drawn whole.
void seriesDay() {
  SeriesData data;
  const QDateTime start = QDateTime::currentDateTime();
  for (int second = 0; second < 86400; ++second) {
    const std::optional<std::uint8_t> value =
        second % 3600 == 0 ? std::nullopt : std::optional<std::uint8_t>(std::uint8_t(40 + (second / 60) % 50));
    data.add({start.addSecs(second), value});
  }
  Quantity quantity;
  quantity.lower = 45;  // crossed every hour: the red parts and the excursions are drawn too
  quantity.upper = 80;
  QImage image(900, 400, QImage::Format_RGB32);
  const auto samples = data.samples();
  const qint64 from = samples.front().msecs(), to = samples.back().msecs();
  const double frame = medianSeconds(9, [&] {
    QPainter painter(&image);
    view::drawSeriesChart(painter, QRectF(image.rect()), samples, from, to, quantity);
  });
  printRow("series: frame of a day at 1 s (86400 points), 900×400 (median of 9)", ms(frame), "—", "—", "≤ 8 ms",
           frame <= 0.008);
  // The crossing check the window makes at every point.
  std::vector<std::pair<QDateTime, std::optional<std::uint8_t>>> points;
  for (int second = 0; second < 86400; ++second) points.push_back({start, std::uint8_t(40 + (second / 60) % 50)});
  int crossings = 0;
  const double checks = medianSeconds(5, [&] {
    LimitWatch watch(quantity);
    for (const auto& [time, value] : points) crossings += watch.take(time, value).has_value();
  });
  printRow("series: the limit check at every point of a day (per point, median of 5)",
           format("%.1f ns", checks / 86400 * 1e9), "—", "—", "≤ 1 µs", checks / 86400 <= 1e-6 && crossings > 0);
  const double perPoint = double(data.memoryBytes()) / double(samples.size());
  printRow("series: memory a point", format("%.1f B", perPoint), "—", "—", "≤ 16 B", perPoint <= 16);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  firstFrameOfAReadOut();
  largeFile();
  seriesDay();
  return 0;
}
