// In-process figures with Google Benchmark: the chart, the value-range scan
// and the capture, each against its floor measured in the same run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <string>

#include "bench/report.h"
#include "flash/value_range.h"
#include "link/end_mark.h"
#include "tools/sim/logger_model.h"
#include "view/page_chart.h"

namespace {

// Each benchmark works on a block of this size, the "300000-byte" block the rows in main report.
constexpr std::size_t BlockSize = 300000;
// Set in main before the benchmarks run, because writeScratch builds its paths from it.
QTemporaryDir* scratch = nullptr;

// Logged data without erased memory: the capture must look at all of it.
std::string loggedBlock() {
  const std::string days = velmar::sim::demoFlash(7, 1 << 20);
  // The logged part ends before the first run of 16 bytes of 0xFF; if there is no such run, find
  // gives npos and substr keeps the whole string.
  const std::string data = days.substr(0, days.find(std::string(16, char(0xFF))));
  std::string block;
  while (block.size() < BlockSize) block += data;
  block.resize(BlockSize);
  return block;
}

// ScanValueRange and ReadFileIntoMemory both write "scan.tmp" with the same block, so each reads
// the same bytes.
QString writeScratch(const char* name, const std::string& content) {
  const QString path = scratch->filePath(QString::fromLatin1(name));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  file.write(content.data(), qint64(content.size()));
  return path;
}

void DrawFlashChart(benchmark::State& state) {
  QByteArray bytes = QByteArray::fromStdString(loggedBlock());
  QImage image = velmar::chart::blankImage();
  QFont font(QStringLiteral("Liberation Sans Narrow"));
  font.setPixelSize(11);
  for (auto _ : state) {
    // A fresh buffer each iteration, so every draw starts at offset 0 of the recording.
    QBuffer flash(&bytes);  // as the window does: over the recording in memory
    flash.open(QIODevice::ReadOnly);
    auto columns = velmar::chart::drawFlashChart(image, &flash, 0, 20, font);
    benchmark::DoNotOptimize(columns.data());
  }
}

void ScanValueRange(benchmark::State& state) {
  const QString path = writeScratch("scan.tmp", loggedBlock());
  for (auto _ : state) {
    QFile file(path);
    // Unbuffered, so the scan reads from the file without QFile's own buffer; its floor is
    // ReadFileIntoMemory below.
    file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    benchmark::DoNotOptimize(velmar::scanValueRange(file));
  }
}

void ReadFileIntoMemory(benchmark::State& state) {
  const QString path = writeScratch("scan.tmp", loggedBlock());
  for (auto _ : state) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(file.readAll().data());
  }
}

void CaptureCopy(benchmark::State& state) {
  const std::string block = loggedBlock();
  std::string copy(BlockSize, '\0');
  for (auto _ : state) {
    // capturedLength decides how much of the block to keep, and only that much is copied; Memcpy,
    // its floor, copies the whole block.
    const std::size_t kept =
        velmar::capturedLength({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
    std::memcpy(copy.data(), block.data(), kept);
    benchmark::DoNotOptimize(copy.data());
  }
}

void Memcpy(benchmark::State& state) {
  const std::string block = loggedBlock();
  std::string copy(BlockSize, '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), block.data(), block.size());
    benchmark::DoNotOptimize(copy.data());
  }
}

// With five repetitions and aggregates only, the reporter receives aggregate rows, of which
// MedianCollector keeps the median.
BENCHMARK(DrawFlashChart)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ScanValueRange)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReadFileIntoMemory)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CaptureCopy)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Memcpy)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of each benchmark for the table.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  // The base ConsoleReporter::ReportRuns is not called, so the runs are not printed; the table in
  // main is the output. Adjusted real time is in the run's time unit, nanoseconds unless set
  // otherwise, hence the 1e-9.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.aggregate_name == "median") seconds[run.run_name.function_name] = run.GetAdjustedRealTime() * 1e-9;
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  scratch = new QTemporaryDir;
  benchmark::Initialize(&argc, argv);
  MedianCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto& s = collector.seconds;
  using namespace velmar::bench;
  printRow("DrawFlashChart, full 481×160 page (median)", ms(s["DrawFlashChart"]), "—", "—", "≤ 1 ms",
           s["DrawFlashChart"] <= 1e-3);
  // For example, a 300 µs scan against a 200 µs read gives 1.5×, within the 2× limit.
  const double scanRatio = s["ScanValueRange"] / s["ReadFileIntoMemory"];
  printRow("ScanValueRange, 300000-byte file", us(s["ScanValueRange"]),
           us(s["ReadFileIntoMemory"]) + " (file into memory)", times(scanRatio), "≤ 2×", scanRatio <= 2);
  const double captureRatio = s["CaptureCopy"] / s["Memcpy"];
  printRow("capture copy, 300000-byte block", us(s["CaptureCopy"]), us(s["Memcpy"]) + " (memcpy)", times(captureRatio),
           "≤ 4×", captureRatio <= 4);
  return 0;
}
