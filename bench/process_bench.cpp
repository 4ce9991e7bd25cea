// Whole-process figures: idle CPU with the port open and the tick running,
// start-up to the first shown window, and peak memory after start-up, each
// against the smallest Qt program that does the same kind of thing.
//
// Run without arguments it is the driver; it starts itself as the child
// processes that are measured.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "bench/report.h"
#include "tools/process_stats.h"
#include "tools/sim/pty_link.h"

using namespace velmar;
using namespace velmar::bench;

namespace {

// What a child keeps alive while it is measured.
struct Subject {
  // Members are destroyed in reverse order, so the pseudo-terminal and the temporary directory
  // outlive the form, window, port and timer that use the terminal path or the settings file in
  // that directory.
  sim::PtyLink pty;
  QTemporaryDir dir;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<QSerialPort> port;
  std::unique_ptr<QTimer> timer;
};

// With program set, this writes a settings file into the temporary directory that names the
// pseudo-terminal's terminal side as comport, then builds and shows TMainForm on that directory.
// Otherwise it shows a bare QWidget resized to 539×485 as the comparison floor.
void startSubject(Subject& s, bool program) {
  if (program) {
    QFile settings(s.dir.filePath("velmar.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[Default]\ncomport=" + QByteArray::fromStdString(s.pty.terminalPath()) + "\n");
    settings.close();
    s.form = std::make_unique<TMainForm>(s.dir.path());
    s.form->show();
  } else {
    s.window = std::make_unique<QWidget>();
    s.window->resize(539, 485);
    s.window->show();
  }
}

// Runs in a spawned process. For "startup" it shows the subject, prints "shown" with the VmHWM
// figure (in kB) and returns. For "idle" it keeps the subject running, lets it settle for a
// second, then prints "cpu" with the CPU seconds used over the next `seconds` seconds.
int child(const QString& what, const QString& kind, int seconds) {
  // QApplication keeps a reference to argc and the argv pointer, so both are allocated on the heap
  // and stay alive for the whole child.
  QApplication app(
      *new int(1), new char* [1] { const_cast<char*>("velmar-bench-process") });
  Subject subject;
  const bool program = kind == "program";
  if (what == "startup") {
    startSubject(subject, program);
    // One pass of the event loop carries out the show before peak memory is read. The driver's
    // wall time ends when the printed line arrives.
    QCoreApplication::processEvents();
    std::printf("shown %ld\n", statusKilobytes("VmHWM"));
    std::fflush(stdout);
    return 0;
  }
  // idle: the program as it runs, or one 100 ms timer and an open serial port.
  if (program) {
    startSubject(subject, true);
  } else {
    subject.timer = std::make_unique<QTimer>();
    subject.timer->start(100);
    subject.port = std::make_unique<QSerialPort>(QString::fromStdString(subject.pty.terminalPath()));
    subject.port->open(QIODevice::ReadWrite);
  }
  // The inner lambda captures only `before`, by value, because it fires after the outer lambda has
  // returned.
  QTimer::singleShot(1000, [&] {  // settled; measure from here
    const double before = cpuSeconds();
    QTimer::singleShot(seconds * 1000, [before] {
      std::printf("cpu %.6f\n", cpuSeconds() - before);
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
  return QApplication::exec();
}

// Starts this executable with the arguments and returns its first output line, trimmed. The wall
// time from start to that first output, including process start, goes to wallSeconds. Each wait
// gives up after 120 s.
QString runChild(const QStringList& arguments, double* wallSeconds = nullptr) {
  QProcess process;
  QElapsedTimer timer;
  timer.start();
  process.start(QCoreApplication::applicationFilePath(), arguments);
  process.waitForReadyRead(120000);
  if (wallSeconds) *wallSeconds = timer.nsecsElapsed() / 1e9;
  const QString line = QString::fromLatin1(process.readLine()).trimmed();
  process.waitForFinished(120000);
  return line;
}

int driver() {
  constexpr int IdleSeconds = 20;
  const QStringList idleProgram{"--child", "idle", "program", QString::number(IdleSeconds)};
  const QStringList idleFloor{"--child", "idle", "floor", QString::number(IdleSeconds)};
  // Both idle at the same time: neither takes much of a core.
  QProcess program, floor;
  program.start(QCoreApplication::applicationFilePath(), idleProgram);
  floor.start(QCoreApplication::applicationFilePath(), idleFloor);
  program.waitForFinished(120000);
  floor.waitForFinished(120000);
  // section(' ', 1) takes the number after "cpu"; a child that printed nothing yields 0.
  const double programCpu = QString::fromLatin1(program.readAll()).section(' ', 1).toDouble();
  const double floorCpu = QString::fromLatin1(floor.readAll()).section(' ', 1).toDouble();
  // Example: 0.08 s of CPU over 20 s gives 0.004, that is 0.4 % of a core, which is within the 0.5
  // % target.
  const double share = programCpu / IdleSeconds;
  printRow("idle CPU over 20 s, port open, tick running",
           format("%.3f s", programCpu) + format(" (%.3f %% of a core)", share * 100),
           format("%.3f s", floorCpu) + " (QTimer + open QSerialPort)", times(programCpu / floorCpu),
           "≤ 1.5× and ≤ 0.5 % of a core", programCpu <= 1.5 * floorCpu && share <= 0.005);

  std::vector<double> startProgram, startFloor, memoryProgram, memoryFloor;
  // Program and floor runs alternate, so a change in machine load over the ten rounds falls on
  // both alike.
  for (int run = 0; run < 10; ++run) {
    double wall = 0;
    memoryProgram.push_back(runChild({"--child", "startup", "program", "0"}, &wall).section(' ', 1).toDouble());
    startProgram.push_back(wall);
    memoryFloor.push_back(runChild({"--child", "startup", "floor", "0"}, &wall).section(' ', 1).toDouble());
    startFloor.push_back(wall);
  }
  const double sp = median(startProgram), sf = median(startFloor);
  printRow("start-up to the first shown window, offscreen (median of 10)", ms(sp), ms(sf) + " (empty QWidget program)",
           times(sp / sf), "≤ 1.3×", sp <= 1.3 * sf);
  // VmHWM is in kB, so dividing by 1024 gives MB. Example: 61440 kB gives 60.0 MB.
  const double mp = median(memoryProgram) / 1024, mf = median(memoryFloor) / 1024;
  printRow("peak memory (RSS) after start-up (median of 10)", format("%.1f MB", mp),
           format("%.1f MB", mf) + " (same empty program)", format("+%.1f MB", mp - mf), "≤ floor + 8 MB",
           mp <= mf + 8);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // This is set before any application object exists, and the children inherit it through the
  // environment QProcess passes on.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Exactly four arguments after the program name, the first being --child, select child mode with
  // what, kind and seconds.
  if (argc == 5 && std::string(argv[1]) == "--child")
    return child(QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]), std::atoi(argv[4]));
  // The driver needs a QCoreApplication for applicationFilePath to start the children.
  QCoreApplication app(argc, argv);
  return driver();
}
