// Figures of the serial line and the window, on pseudo-terminals: a whole
// read-out against a plain read() loop, a paced read-out against wire time,
// read completion against the read interval, and how soon the window shows
// an answer or has the working file on disk.

#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QFileDialog>
#include <QGroupBox>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "app/main_form.h"
#include "bench/report.h"
#include "link/end_mark.h"
#include "link/logger_link.h"
#include "link/port_probe.h"
#include "link/serial_port.h"
#include "monitor/series_monitor.h"
#include "tools/loopback_port.h"
#include "tools/process_stats.h"
#include "tools/sim/logger_model.h"
#include "tools/sim/pty_link.h"
#include "view/series_window.h"

using namespace velmar;
using namespace velmar::bench;
using Clock = std::chrono::steady_clock;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void makeBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// Writes `data` to the logger's end, at full speed or paced at a byte rate.
void writeAll(int fd, const std::string& data, double bytesPerSecond = 0) {
  const auto start = Clock::now();
  std::size_t sent = 0;
  while (sent < data.size()) {
    std::size_t due = data.size();
    if (bytesPerSecond > 0) {
      due = std::min(data.size(), std::size_t(secondsBetween(start, Clock::now()) * bytesPerSecond));
      if (due <= sent) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
    }
    const ssize_t n = ::write(fd, data.data() + sent, due - sent);
    if (n > 0) sent += std::size_t(n);
  }
}

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(generator());
  return bytes;
}

// Runs the event loop until the port completes a read, or 30 s pass.
void waitForCompletion(SerialPort& port) {
  QEventLoop loop;
  QObject::connect(&port, &SerialPort::readCompleted, &loop, &QEventLoop::quit);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
}

void readOutAgainstPlainRead() {
  constexpr int Runs = 20;
  std::vector<double> ours, floor;
  int exact = 0;
  for (int run = 0; run < Runs; ++run) {
    const std::string data = randomBytes(SerialPort::ReadSize, unsigned(run));
    {
      sim::PtyLink pty;
      makeBlocking(pty.fd());
      SerialPort port;
      port.open(QString::fromStdString(pty.terminalPath()), 115200);
      port.startRead();
      Clock::time_point completed;
      QObject::connect(&port, &SerialPort::readCompleted, [&] { completed = Clock::now(); });
      const auto start = Clock::now();
      std::thread writer([&] { writeAll(pty.fd(), data); });
      waitForCompletion(port);
      writer.join();
      ours.push_back(secondsBetween(start, completed));
      const auto status = port.pollRead();
      if (status.completed && status.count == data.size() &&
          std::memcmp(port.rxBuffer(), data.data(), data.size()) == 0)
        ++exact;
    }
    {
      sim::PtyLink pty;
      makeBlocking(pty.fd());
      const int fd = ::open(pty.terminalPath().c_str(), O_RDWR | O_NOCTTY);
      termios raw{};
      ::tcgetattr(fd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(fd, TCSANOW, &raw);
      std::string received(data.size(), '\0');
      const auto start = Clock::now();
      std::thread writer([&] { writeAll(pty.fd(), data); });
      std::size_t got = 0;
      while (got < data.size()) {
        const ssize_t n = ::read(fd, received.data() + got, data.size() - got);
        if (n > 0) got += std::size_t(n);
      }
      floor.push_back(secondsBetween(start, Clock::now()));
      writer.join();
      ::close(fd);
    }
  }
  const double o = median(ours), f = median(floor);
  printRow("read-out of 300000 bytes without a pause, first byte written to last byte in the buffer (median of 20)",
           ms(o), ms(f) + " (plain read() loop)", times(o / f), "≤ max(2×, +10 ms); exact 20/20",
           o <= std::max(2 * f, f + 0.010) && exact == Runs);
  printRow("… byte-exact runs", std::to_string(exact) + "/20", "—", "—", "20/20", exact == Runs);
}

void pacedReadOut() {
  constexpr double Baud = 921600;
  const double wire = SerialPort::ReadSize * 10 / Baud;
  std::vector<double> ratios;
  int completions = 0;
  for (int run = 0; run < 3; ++run) {
    const std::string data = randomBytes(SerialPort::ReadSize, 100u + unsigned(run));
    sim::PtyLink pty;
    makeBlocking(pty.fd());
    SerialPort port;
    port.open(QString::fromStdString(pty.terminalPath()), int(Baud));
    port.startRead();
    Clock::time_point completed;
    QObject::connect(&port, &SerialPort::readCompleted, [&] {
      completed = Clock::now();
      ++completions;
    });
    const auto start = Clock::now();
    std::thread writer([&] { writeAll(pty.fd(), data, Baud / 10); });
    waitForCompletion(port);
    writer.join();
    QEventLoop settle;  // a second completion would show up here
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    ratios.push_back(secondsBetween(start, completed) / wire);
  }
  const double r = median(ratios);
  printRow("same read-out paced at 921600 baud (median of 3)", ms(r * wire), ms(wire) + " (wire time)",
           format("%.4f×", r), "≤ 1.01×; one completion per read", r <= 1.01 && completions == 3);
}

void completionAfterLastByte() {
  for (int interval : {100, 10}) {
    std::vector<double> delays;
    for (int run = 0; run < 10; ++run) {
      sim::PtyLink pty;
      makeBlocking(pty.fd());
      SerialPort port;
      port.open(QString::fromStdString(pty.terminalPath()), 115200);
      port.setReadInterval(interval);
      port.startRead();
      Clock::time_point completed, lastByte;
      QObject::connect(&port, &SerialPort::readCompleted, [&] { completed = Clock::now(); });
      std::thread writer([&] {
        writeAll(pty.fd(), std::string(64, 'x'));
        lastByte = Clock::now();
      });
      waitForCompletion(port);
      writer.join();
      delays.push_back(secondsBetween(lastByte, completed));
    }
    const double lo = *std::min_element(delays.begin(), delays.end());
    const double hi = *std::max_element(delays.begin(), delays.end());
    printRow("read completion after the last byte, " + std::to_string(interval) + " ms interval (min–max of 10)",
             ms(lo) + " – " + ms(hi), std::to_string(interval) + " ms (read interval)", times(hi / (interval / 1e3)),
             "interval ≤ t ≤ interval + 3 ms", lo >= interval / 1e3 && hi <= interval / 1e3 + 0.003);
  }
}

// velmar-cli read-flash against a far end that answers "F" with 300000
// bytes (the last one its end mark) paced at 921600 baud: first byte written to the process's end, with
// Flash.tmp written and the stop sent.
void cliReadOut() {
  constexpr double Baud = 921600;
  const double wire = SerialPort::ReadSize * 10 / Baud;
  std::vector<double> ratios;
  bool stored = true;
  for (int run = 0; run < 3; ++run) {
    // Data with no 0xFF in it, ending in the end mark at the last byte of the buffer.
    std::string data = randomBytes(SerialPort::ReadSize - 128, 200u + unsigned(run));
    for (char& byte : data) byte = char(byte & 0x7F);
    data += std::string(128, '\xFF');
    sim::PtyLink pty;
    makeBlocking(pty.fd());
    QTemporaryDir dir;
    QProcess cli;
    Clock::time_point start{};
    std::thread logger([&] {
      char command = 0;
      while (::read(pty.fd(), &command, 1) == 1 && command != 'F') {
      }
      start = Clock::now();
      writeAll(pty.fd(), data, Baud / 10);
    });
    cli.start(QStringLiteral(VELMAR_CLI_PATH), {"--port", QString::fromStdString(pty.terminalPath()), "--baud",
                                                QString::number(int(Baud)), "-C", dir.path(), "read-flash"});
    cli.waitForFinished(60000);
    const auto end = Clock::now();
    logger.join();
    ratios.push_back(secondsBetween(start, end) / wire);
    QFile flash(dir.filePath("Flash.tmp"));
    stored =
        stored && cli.exitCode() == 0 && flash.open(QIODevice::ReadOnly) &&
        flash.readAll() == QByteArray::fromStdString(data.substr(
                               0, capturedLength({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()})));
  }
  const double r = median(ratios);
  printRow("same read-out through velmar-cli, to its exit with Flash.tmp stored and the stop sent (median of 3)",
           ms(r * wire), ms(wire) + " (wire time)", format("%.4f×", r), "≤ 1.01×", stored && r <= 1.01);
}

// velmar-sim on its pseudo-terminal, paced at a baud rate, recording what it receives.
class PacedLogger {
 public:
  PacedLogger(const QStringList& arguments) {
    sim_.start(QStringLiteral(VELMAR_SIM_PATH), arguments + QStringList{"--record", received()});
    sim_.waitForReadyRead(10000);
    terminal_ = QString::fromUtf8(sim_.readLine()).trimmed();
  }
  ~PacedLogger() {
    sim_.terminate();
    sim_.waitForFinished();
  }
  const QString& terminal() const { return terminal_; }
  QString received() const { return dir_.filePath("received.bin"); }
  bool stopReceived() const {
    QFile file(received());
    return file.open(QIODevice::ReadOnly) && file.readAll().endsWith("\x1B\x1B\x1B");
  }

 private:
  QTemporaryDir dir_;
  QProcess sim_;
  QString terminal_;
};

void runFor(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` holds, looking every 2 ms; when it held.
Clock::time_point runUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  Clock::time_point at{};
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!done()) return;
    at = Clock::now();
    loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  return at;
}

// The main window on the simulator at 9600 baud, shown and running as a
// person finds it before clicking: "F" needs the line quiet for 150 ms,
// counted from the port's opening at the latest.
std::unique_ptr<TMainForm> windowOn(const PacedLogger& logger, const QTemporaryDir& dir) {
  QFile settings(dir.filePath("velmar.ini"));
  settings.open(QIODevice::WriteOnly);
  settings.write("[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=9600\n");
  settings.close();
  UserPrompts prompts;
  prompts.startupError = [](const QString&, const QString&, const QStringList&, const PortAttempt&,
                            const PortCheck&) -> StartupChoice { std::abort(); };
  prompts.warning = [](const QString&, const QString&) {};
  auto form = std::make_unique<TMainForm>(dir.path(), prompts);
  form->show();
  runFor(std::chrono::milliseconds(300));
  return form;
}

// What users wait for: a 3-day recording from a 256 KB flash at 9600 baud,
// from the click (or velmar-cli's start) to Flash.tmp stored and the stop
// sent, against the wire time of its bytes up to and including the end mark.
void recordingReadOutAtWireSpeed() {
  constexpr double Baud = 9600;
  const std::string flash = sim::demoFlash(3);
  const std::size_t kept = capturedLength({reinterpret_cast<const std::uint8_t*>(flash.data()), flash.size()});
  const double wire = double(kept + 1) * 10 / Baud;
  const QStringList simArguments{"--demo-days", "3", "--baud", QString::number(int(Baud))};
  const auto storedWhole = [&](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == QByteArray::fromStdString(flash.substr(0, kept));
  };

  double window = 0;
  bool windowStored = false;
  {
    PacedLogger logger(simArguments);
    QTemporaryDir dir;
    const auto shown = windowOn(logger, dir);
    TMainForm& form = *shown;
    const auto start = Clock::now();
    form.FlashLesenClick();
    const QString working = dir.filePath("Flash.tmp");
    const auto end = runUntil([&] { return QFile::exists(working) && logger.stopReceived(); });
    window = secondsBetween(start, end);
    windowStored = storedWhole(working);
  }
  double cli = 0;
  bool cliStored = false;
  {
    PacedLogger logger(simArguments);
    QTemporaryDir dir;
    QProcess process;
    const auto start = Clock::now();
    process.start(QStringLiteral(VELMAR_CLI_PATH),
                  {"--port", logger.terminal(), "--baud", "9600", "-C", dir.path(), "read-flash"});
    process.waitForFinished(120000);
    cli = secondsBetween(start, Clock::now());
    cliStored = process.exitCode() == 0 && logger.stopReceived() && storedWhole(dir.filePath("Flash.tmp"));
  }
  printRow("3-day recording from a 256 KB flash at 9600 baud, click to Flash.tmp stored and the stop sent", ms(window),
           ms(wire) + " (wire time to the end mark)", format("%.4f×", window / wire), "≤ 1.05×",
           windowStored && window / wire <= 1.05);
  printRow("… the same through velmar-cli, start to exit", ms(cli), ms(wire) + " (wire time to the end mark)",
           format("%.4f×", cli / wire), "≤ 1.05×", cliStored && cli / wire <= 1.05);
}

// What the window costs while a read-out streams in at 9600 baud: 960 bytes
// a second, each wake-up a few bytes.
void windowCpuDuringReadOut() {
  PacedLogger logger({"--demo-days", "13", "--baud", "9600"});
  QTemporaryDir dir;
  const auto form = windowOn(logger, dir);
  form->FlashLesenClick();
  runFor(std::chrono::milliseconds(1000));  // well into the dump
  constexpr auto Measured = std::chrono::seconds(10);
  const double before = cpuSeconds();
  runFor(Measured);
  const double used = cpuSeconds() - before;
  const bool stillReading = !QFile::exists(dir.filePath("Flash.tmp"));
  const double share = used / std::chrono::duration<double>(Measured).count();
  printRow("window CPU while a 9600-baud read-out streams in (10 s of a 13-day recording)",
           format("%.3f s", used) + format(" (%.2f %% of a core)", share * 100), "—", "—", "≤ 2 % of a core",
           stillReading && share <= 0.02);
}

// A logger unplugged in the middle of a read-out: the ticks until the
// window has let its port go, and what it costs while it waits for the
// logger to come back (a port left open after a hangup spins a core).
void unplugMidReadOut() {
  auto logger = std::make_unique<PacedLogger>(QStringList{"--demo-days", "3", "--baud", "9600"});
  QTemporaryDir dir;
  const auto form = windowOn(*logger, dir);
  form->FlashLesenClick();
  runUntil([&] { return form->connection().link().port().queueCounts().input > 500; });
  int ticks = 0;
  auto counting = QObject::connect(&form->connection().link().ticker(), &QTimer::timeout, [&] { ++ticks; });
  logger.reset();
  runUntil([&] { return !form->connection().link().port().isOpen(); });
  QObject::disconnect(counting);
  printRow("window lets an unplugged port go, mid read-out (ticks after the hangup)", std::to_string(ticks) + " ticks",
           "1 tick (100 ms)", "—", "≤ 2 ticks", ticks <= 2);
  const double before = cpuSeconds();
  runFor(std::chrono::seconds(2));
  const double used = cpuSeconds() - before;
  printRow("window CPU over 2 s with the logger unplugged", format("%.3f s", used), "—", "—", "≤ 0.3 s a second",
           used <= 0.6);
}

// velmar-cli against a logger that never answers: from its start to its
// exit, against the 5 s it waits for an answer.
void cliSilentLogger() {
  sim::PtyLink silent;
  QTemporaryDir dir;
  QProcess cli;
  const auto start = Clock::now();
  cli.start(QStringLiteral(VELMAR_CLI_PATH),
            {"--port", QString::fromStdString(silent.terminalPath()), "-C", dir.path(), "measure"});
  cli.waitForFinished(60000);
  const double took = secondsBetween(start, Clock::now());
  printRow("velmar-cli measure against a logger that never answers, start to exit", ms(took), "5000 ms (its wait)",
           times(took / 5), "≤ 1.2×", cli.exitCode() == 1 && took <= 6);
}

// "Prüfen": from the click to what it says, on a logger that answers at 9600 baud.
void probeAnswers() {
  PacedLogger logger({"--baud", "9600"});
  std::vector<double> taken;
  for (int i = 0; i < 5; ++i) {
    PortProbe probe;
    bool answered = false;
    const auto start = Clock::now();
    QObject::connect(&probe, &PortProbe::finished,
                     [&](const ProbeResult& result) { answered = result.clock.has_value(); });
    probe.start(logger.terminal(), 9600);
    const auto end = runUntil([&] { return !probe.running(); });
    taken.push_back(answered ? secondsBetween(start, end) : 99);
  }
  const double worst = *std::max_element(taken.begin(), taken.end());
  printRow("Prüfen on a logger that answers at 9600 baud, click to result (worst of 5)", ms(worst),
           "1000 ms + 100 ms (limit and one tick)", times(worst / 1.1), "≤ 1 s + one tick", worst <= 1.1);
}

// The main window on a pseudo-terminal whose far end answers like the logger.
class WindowOnPty {
 public:
  WindowOnPty() {
    makeBlocking(pty_.fd());
    QFile settings(dir_.filePath("velmar.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[Default]\ncomport=" + QByteArray::fromStdString(pty_.terminalPath()) + "\n");
    settings.close();
    UserPrompts prompts;
    prompts.startupError = [](const QString&, const QString&, const QStringList&, const PortAttempt&,
                              const PortCheck&) -> StartupChoice { std::abort(); };
    prompts.warning = [](const QString&, const QString&) {};
    prompts.chooseFile = [this](QFileDialog&) { return std::exchange(nextFile, std::nullopt); };
    form_ = std::make_unique<TMainForm>(dir_.path(), prompts);
    form_->show();
  }
  ~WindowOnPty() {
    form_.reset();
    if (responder_.joinable()) responder_.join();
  }
  TMainForm& form() { return *form_; }
  QString file(const char* name) const { return dir_.filePath(QLatin1String(name)); }

  // Answers the next command with `answer`; lastByte says when it was all written.
  void answerNextCommand(std::string answer) {
    if (responder_.joinable()) responder_.join();
    responder_ = std::thread([this, answer = std::move(answer)] {
      char command;
      while (::read(pty_.fd(), &command, 1) == 1 && command == 0x1B) {
      }
      writeAll(pty_.fd(), answer);
      lastByte = Clock::now();
    });
  }
  // Runs ticks until `shown` holds after one; returns when that tick ran.
  Clock::time_point tickUntil(const std::function<bool()>& shown) {
    QEventLoop loop;
    Clock::time_point at;
    auto connection = QObject::connect(&form_->connection().link().ticker(), &QTimer::timeout, [&] {
      if (shown()) {
        at = Clock::now();
        loop.quit();
      }
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return at;
  }

  std::atomic<Clock::time_point> lastByte{};
  std::optional<QString> nextFile;  // what the next file dialog answers
  int farEnd() const { return pty_.fd(); }

 private:
  sim::PtyLink pty_;
  QTemporaryDir dir_;
  std::unique_ptr<TMainForm> form_;
  std::thread responder_;
};

void windowShowsAnswers() {
  WindowOnPty window;
  TMainForm& form = window.form();
  std::vector<double> ram, measurement;
  for (int run = 0; run < 10; ++run) {
    std::string image(RamImageSize, '\0');
    image[RamWeekdayIndex] = char(run + 1);
    window.answerNextCommand(image);
    form.RAMlesenClick();
    const auto shown =
        window.tickUntil([&] { return form.findChild<QLabel*>("LTag")->text() == QString::number(run + 1); });
    ram.push_back(secondsBetween(window.lastByte.load(), shown));
  }
  for (int run = 0; run < 10; ++run) {
    window.answerNextCommand(std::string(1, char(40 + run)));
    form.SofortMessungClick();
    const auto shown =
        window.tickUntil([&] { return form.findChild<QLabel*>("Level")->text() == QString::number(40 + run); });
    measurement.push_back(secondsBetween(window.lastByte.load(), shown));
  }
  const double ramWorst = *std::max_element(ram.begin(), ram.end());
  const double measureWorst = *std::max_element(measurement.begin(), measurement.end());
  printRow("window shows a RAM read after its last byte (worst of 10)", ms(ramWorst), "100 ms + one tick",
           times(ramWorst / 0.2), "≤ 100 + 100 + 5 ms", ramWorst <= 0.205);
  printRow("window shows a measurement after its byte (worst of 10)", ms(measureWorst), "10 ms + one tick",
           times(measureWorst / 0.11), "≤ 10 + 100 + 5 ms", measureWorst <= 0.115);
}

// Runs the event loop for `time`.
// The window's series at 1 s against a far end that answers every "M" at once.
void seriesInTheWindow() {
  WindowOnPty window;
  TMainForm& form = window.form();
  std::atomic<bool> done{false};
  std::thread responder([&] {
    while (!done) {
      pollfd ready{window.farEnd(), POLLIN, 0};
      char command;
      if (::poll(&ready, 1, 20) == 1 && ::read(window.farEnd(), &command, 1) == 1 && command == 'M') {
        writeAll(window.farEnd(), "\x2A");
        window.lastByte = Clock::now();
      }
    }
  });
  runFor(std::chrono::milliseconds(500));
  constexpr auto Measured = std::chrono::seconds(20);
  double before = cpuSeconds();
  runFor(Measured);
  const double idle = cpuSeconds() - before;

  for (QAction* action : form.findChild<QGroupBox*>(QStringLiteral("GroupBox2"))->actions())
    if (action->text() == QStringLiteral("Messreihe…")) action->trigger();
  auto* series = form.findChild<view::SeriesWindow*>();
  series->startButton()->click();
  runFor(std::chrono::milliseconds(1500));
  before = cpuSeconds();
  runFor(Measured);
  const double running = cpuSeconds() - before;

  // From the answer's byte to its line in the file: the line is written
  // before the point reaches the window, so a point seen is a line on disk.
  // The answer is dispatched at the tick after its read completes (10 ms
  // after the byte), so the worst case is one tick, plus the timers' slack.
  std::vector<double> lineTimes;
  QTimer watch;
  std::size_t seen = series->data().samples().size();
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (series->data().samples().size() == seen) return;
    seen = series->data().samples().size();
    lineTimes.push_back(secondsBetween(window.lastByte.load(), Clock::now()));
  });
  watch.start(1);
  runFor(std::chrono::milliseconds(10500));
  watch.stop();
  series->stopButton()->click();
  done = true;
  responder.join();

  const double seconds = std::chrono::duration<double>(Measured).count();
  printRow("series at 1 s in the window: CPU over 20 s",
           format("%.3f s", running) + format(" (%.2f %% of a core)", running / seconds * 100),
           format("%.3f s (the same window idle)", idle), times(running / std::max(idle, 1e-6)), "≤ 1 % of a core",
           running / seconds <= 0.01);
  const double worst = lineTimes.empty() ? 1.0 : *std::max_element(lineTimes.begin(), lineTimes.end());
  printRow("series: answer's byte to its line on disk (worst of " + std::to_string(lineTimes.size()) + ")", ms(worst),
           "100 ms (one tick)", times(worst / 0.1), "≤ one tick + 5 ms", !lineTimes.empty() && worst <= 0.105);
}

// A far end that answers every "M" with `value` at once, until it goes.
class MeasuringLogger {
 public:
  explicit MeasuringLogger(char value) {
    makeBlocking(pty_.fd());
    thread_ = std::thread([this, value] {
      while (!done_) {
        pollfd ready{pty_.fd(), POLLIN, 0};
        char command;
        if (::poll(&ready, 1, 20) == 1 && ::read(pty_.fd(), &command, 1) == 1 && command == 'M') {
          writeAll(pty_.fd(), std::string(1, value));
          std::lock_guard lock(mutex_);
          answered_.push_back(Clock::now());
        }
      }
    });
  }
  ~MeasuringLogger() {
    done_ = true;
    thread_.join();
  }
  QString terminal() const { return QString::fromStdString(pty_.terminalPath()); }
  // When each answer was written.
  std::vector<Clock::time_point> answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  sim::PtyLink pty_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> answered_;
  std::thread thread_;
};

// The CPU time another process (all its threads) has used so far, to the
// nanosecond, from /proc.
double cpuSecondsOf(qint64 pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  schedstat >> nanoseconds;
  return nanoseconds / 1e9;
}

// Mosquitto on a free loopback port, for as long as this lives.
class LocalBroker {
 public:
  LocalBroker() : port_(freePort()) {
    QFile config(dir_.filePath("m.conf"));
    config.open(QIODevice::WriteOnly);
    config.write(
        QStringLiteral("listener %1 127.0.0.1\npersistence false\nallow_anonymous true\n").arg(port_).toUtf8());
    config.close();
    process_.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", dir_.filePath("m.conf")});
    process_.waitForStarted();
    for (int i = 0; i < 500 && !listening(port_); ++i) runFor(std::chrono::milliseconds(10));
  }
  ~LocalBroker() {
    process_.kill();
    process_.waitForFinished();
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  QTemporaryDir dir_;
  QProcess process_;
};

// When each message under a topic reached a subscriber of our own.
class ArrivalClock {
 public:
  ArrivalClock(std::uint16_t port, const char* topic) : topic_(topic) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int) {
      mosquitto_subscribe(m, nullptr, static_cast<ArrivalClock*>(self)->topic_, 0);
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* message) {
      if (message->retain) return;  // an old one, kept by the broker
      auto* clock = static_cast<ArrivalClock*>(self);
      std::lock_guard lock(clock->mutex_);
      clock->arrived_.push_back(Clock::now());
    });
    mosquitto_connect(mosq_, "127.0.0.1", port, 10);
    mosquitto_loop_start(mosq_);
  }
  ~ArrivalClock() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  std::vector<Clock::time_point> arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  const char* topic_;
  mosquitto* mosq_;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> arrived_;
};

// velmar-cli measure --every 1s against a far end that answers at once:
// its CPU without publishers, and with MQTT and Prometheus both on, and how
// soon an answer's point is at the broker.
void seriesInVelmarCli() {
  constexpr auto Measured = std::chrono::seconds(20);
  const double seconds = std::chrono::duration<double>(Measured).count();
  LocalBroker broker;
  ArrivalClock arrivals(broker.port(), "velmar/bench/wert");
  double cpu[2] = {0, 0};
  std::vector<double> toBroker;
  for (const bool publishing : {false, true}) {
    MeasuringLogger logger('\x2A');
    QTemporaryDir dir;
    if (publishing) {
      QFile settings(dir.filePath("velmar.ini"));
      settings.open(QIODevice::WriteOnly);
      settings.write(QStringLiteral("[MQTT]\nserver=127.0.0.1:%1\nthema=velmar/bench\n[Prometheus]\nadresse=%2\n")
                         .arg(broker.port())
                         .arg(freePort())
                         .toUtf8());
    }
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(VELMAR_CLI_PATH),
              {"--port", logger.terminal(), "-C", dir.path(), "measure", "--every", "1s"});
    cli.waitForStarted();
    runFor(std::chrono::milliseconds(1500));
    const double before = cpuSecondsOf(cli.processId());
    runFor(Measured);
    cpu[publishing] = cpuSecondsOf(cli.processId()) - before;
    cli.terminate();
    cli.waitForFinished();
    if (!publishing) continue;
    // The k-th answer is the k-th point at the broker.
    const auto answered = logger.answered();
    const auto arrived = arrivals.arrived();
    for (std::size_t k = 0; k < std::min(answered.size(), arrived.size()); ++k)
      toBroker.push_back(secondsBetween(answered[k], arrived[k]));
  }
  printRow("series at 1 s in velmar-cli: CPU over 20 s",
           format("%.3f s", cpu[0]) + format(" (%.2f %% of a core)", cpu[0] / seconds * 100), "—", "—",
           "≤ 1 % of a core", cpu[0] / seconds <= 0.01);
  const double ratio = cpu[1] / std::max(cpu[0], 1e-6);
  printRow("… the same with MQTT and Prometheus on", format("%.3f s", cpu[1]), format("%.3f s (without)", cpu[0]),
           times(ratio), "≤ 1.2×", ratio <= 1.2);
  const double worst = toBroker.empty() ? 1.0 : *std::max_element(toBroker.begin(), toBroker.end());
  printRow("series in velmar-cli: answer's byte to its point at the broker (worst of " +
               std::to_string(toBroker.size()) + ")",
           ms(worst), "100 ms (one tick)", times(worst / 0.1), "≤ one tick + 5 ms",
           !toBroker.empty() && worst <= 0.105);
}

// Limits changed at a random moment between two points: how soon the
// crossing is told to the sinks (the window's notice, velmar-cli's line)
// and the alarm program has run. The next point is at most one interval
// away, and it is judged by the new limits.
void alarmAfterLimitChange() {
  MeasuringLogger logger('\x2A');  // 42
  QTemporaryDir dir;
  LoggerLink link;
  link.open(logger.terminal(), 115200);
  link.startTicking();
  SeriesMonitor monitor(link);
  struct Notices : MonitorSink {
    void takePoint(const MonitorPoint&) override {}
    void takeCrossing(const LimitCrossing&, const Quantity&) override { at = Clock::now(); }
    Clock::time_point at{};
  } notices;
  monitor.addSink(&notices);
  const auto centimetres = [](double upper) {
    Quantity quantity;
    quantity.unit = QStringLiteral("cm");
    quantity.value2 = 127;
    quantity.upper = upper;
    return quantity;
  };
  const QString ran = dir.filePath("ran");
  const QStringList command{"/bin/sh", "-c", "touch \"$0\"", ran};
  constexpr int IntervalMs = 1000;
  monitor.start(IntervalMs, {centimetres(80), {}, command}, {});
  std::mt19937 random(7);
  std::vector<double> toNotice, toCommand;
  for (int run = 0; run < 6; ++run) {
    runFor(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1300)(random)));
    QFile::remove(ran);
    notices.at = {};
    // Tightened below the value, then loosened again: a crossing each way.
    const auto changed = Clock::now();
    monitor.change({centimetres(run % 2 == 0 ? 40 : 80), {}, command});
    const auto commandRan = runUntil([&] { return QFile::exists(ran); });
    toNotice.push_back(notices.at == Clock::time_point{} ? 9.9 : secondsBetween(changed, notices.at));
    toCommand.push_back(secondsBetween(changed, commandRan));
  }
  monitor.stop();
  const double noticeWorst = *std::max_element(toNotice.begin(), toNotice.end());
  const double commandWorst = *std::max_element(toCommand.begin(), toCommand.end());
  const double point = IntervalMs / 1000.0;
  printRow("series at 1 s: limit change to the crossing's notice (worst of 6)", ms(noticeWorst), "1000 ms (one point)",
           times(noticeWorst / point), "≤ one point + one tick", noticeWorst <= point + 0.1);
  printRow("series at 1 s: limit change to the alarm program's run (worst of 6)", ms(commandWorst),
           "1000 ms (one point)", times(commandWorst / point), "≤ one point + one tick + 50 ms",
           commandWorst <= point + 0.15);
}

void workingFileAfterReadOut() {
  WindowOnPty window;
  TMainForm& form = window.form();
  const std::string flash = sim::demoFlash(3);
  std::vector<double> delays;
  int worstTicks = 0;
  for (int run = 0; run < 5; ++run) {
    QFile::remove(window.file("Flash.tmp"));
    QDir(window.file("Archiv")).removeRecursively();
    Clock::time_point completed{};
    int ticksSinceCompletion = 0;
    auto onCompletion = QObject::connect(&form.connection().link().port(), &SerialPort::readCompleted,
                                         [&] { completed = Clock::now(); });
    auto onTick = QObject::connect(&form.connection().link().ticker(), &QTimer::timeout, [&] {
      if (completed != Clock::time_point{}) ++ticksSinceCompletion;
    });
    window.answerNextCommand(flash);
    form.FlashLesenClick();
    const auto onDisk = window.tickUntil(
        [&] { return QFile::exists(window.file("Flash.tmp")) && !QDir(window.file("Archiv")).isEmpty(QDir::Files); });
    QObject::disconnect(onCompletion);
    QObject::disconnect(onTick);
    delays.push_back(secondsBetween(completed, onDisk));
    worstTicks = std::max(worstTicks, ticksSinceCompletion);
  }
  const double worst = *std::max_element(delays.begin(), delays.end());
  printRow("Flash.tmp and its archive copy on disk after the read completes (worst of 5)",
           std::to_string(worstTicks) + " tick (" + ms(worst) + ", written and synced)", "100 ms (one tick)",
           times(worst / 0.1), "within one tick", worstTicks <= 1);
}

void tickRhythmUnderFlood() {
  WindowOnPty window;
  TMainForm& form = window.form();
  Clock::time_point lastTick = Clock::now();
  double longest = 0;
  auto connection = QObject::connect(&form.connection().link().ticker(), &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, secondsBetween(lastTick, now));
    lastTick = now;
  });
  window.answerNextCommand(sim::demoFlash(2, 10 << 20));  // 10 MB without a pause
  form.FlashLesenClick();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.lastByte.load() == Clock::time_point{}) return;
    poll.stop();
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);  // and what is still on the line drains
  });
  poll.start(50);
  loop.exec();
  QObject::disconnect(connection);
  printRow("longest gap between ticks while the logger floods 10 MB", ms(longest), "100 ms (tick)",
           times(longest / 0.1), "≤ 150 ms", longest <= 0.150);
}

// The window's thread must never stop for long: a 100 MB protocol-data file
// is loaded (copied, scanned and indexed off the thread), then the chart is
// hovered at its end, where the last stamp lies far back.
void stallWhileLoadingLargeFileAndHovering() {
  WindowOnPty window;
  TMainForm& form = window.form();
  std::string flash;
  for (int hour = 0; flash.size() < (100u << 20); ++hour) {
    flash += char(0xE1 + hour / 24 % 7);
    flash += char(0xC0 + hour % 24);
    flash += char(0x80);
    for (int minute = 0; minute < 60; ++minute) flash += char(20 + (hour + minute) % 80);
  }
  QFile big(window.file("big.pda"));
  big.open(QIODevice::WriteOnly);
  big.write(flash.data(), qint64(flash.size()));
  big.close();
  form.files().OpenDialog1();  // built before: the dialog is open while the user picks the file

  Clock::time_point lastBeat = Clock::now();
  double longest = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, secondsBetween(lastBeat, now));
    lastBeat = now;
  });
  heartbeat.start(5);
  lastBeat = Clock::now();
  window.nextFile = window.file("big.pda");
  const auto loadStart = Clock::now();
  form.DateiLadenClick();
  const double loadTime = secondsBetween(loadStart, Clock::now());
  form.AnsEndeClick();
  double slowestHover = 0;
  for (int x = 20; x < 480; x += 23) {
    const auto start = Clock::now();
    form.chartToolTip({x, 50});
    slowestHover = std::max(slowestHover, secondsBetween(start, Clock::now()));
  }
  heartbeat.stop();
  const bool loaded = form.windowTitle() == window.file("big.pda");
  printRow("longest event-loop stall while a 100 MB .pda loads (" + ms(loadTime) + ") and the chart is hovered",
           ms(longest), "100 ms (tick)", times(longest / 0.1), "≤ 50 ms", loaded && longest <= 0.050);
  printRow("chart tooltip at the end of a 100 MB file (worst of 20)", ms(slowestHover), "100 ms (tick)",
           times(slowestHover / 0.1), "≤ 5 ms", slowestHover <= 0.005);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  readOutAgainstPlainRead();
  pacedReadOut();
  cliReadOut();
  cliSilentLogger();
  completionAfterLastByte();
  recordingReadOutAtWireSpeed();
  windowCpuDuringReadOut();
  unplugMidReadOut();
  probeAnswers();
  windowShowsAnswers();
  workingFileAfterReadOut();
  tickRhythmUnderFlood();
  stallWhileLoadingLargeFileAndHovering();
  seriesInTheWindow();
  seriesInVelmarCli();
  alarmAfterLimitChange();
  return 0;
}
