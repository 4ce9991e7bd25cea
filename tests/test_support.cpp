/*
 * Implements the test helpers: polling or idling on the Qt event loop, reading and writing whole
 * files, building byte arrays and spans over them, a tmpfs mount that can be remounted read-only
 * or filled, and the simulator as a child process. A ScratchFileSystem unmounts in its destructor
 * only if its mount succeeded. A SimulatedLogger's constructor blocks until the child prints its
 * first line, which becomes the terminal name.
 */
#include "tests/test_support.h"

#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace velmar::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Gives up once the limit has passed without checking `done` again.
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The 1 ms sleep keeps the polling loop from spinning at full CPU between event batches.
    QThread::msleep(1);
  }
  return true;
}

void idleFor(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A missing or unreadable file returns an empty array, the same result as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  // A short write counts as failure.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray result;
  // char(value) keeps the low 8 bits, so 0xE2 becomes byte 0xE2 and 256 becomes 0.
  for (int value : values) result.append(char(value));
  return result;
}

std::span<const std::uint8_t> span(const QByteArray& bytes) {
  // The span points into the array's own storage, so it is valid only while `bytes` lives
  // unchanged.
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

std::span<const std::uint8_t> span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

ScratchFileSystem::ScratchFileSystem(const QString& path, const char* options) : path_(path) {
  QDir().mkpath(path);
  // The directory is created even when mounting fails, for example without the right to mount.
  mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options) == 0;
}

ScratchFileSystem::~ScratchFileSystem() {
  // MNT_DETACH lets the unmount go ahead even while files inside are still open.
  if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

bool ScratchFileSystem::makeReadOnly() {
  return ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void ScratchFileSystem::fill() {
  QFile filler(QDir(path_).filePath(QStringLiteral("filler")));
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw std::runtime_error("cannot create filler");
  const QByteArray block(512, 'x');
  // Unbuffered writes reach the file system one by one, so the first short write marks a full
  // disk.
  while (filler.write(block) == block.size()) {
  }
  // Whatever single bytes still fit.
  while (filler.write("x", 1) == 1) {
  }
}

SimulatedLogger::SimulatedLogger(QStringList arguments) {
  arguments << QStringLiteral("--record") << recordPath();
  process_.start(QStringLiteral(VELMAR_SIM_PATH), arguments);
  if (!process_.waitForStarted(5000)) throw std::runtime_error("velmar-sim did not start");
  // Each wait allows up to 5 s, and a failure reports the child's stderr.
  while (!process_.canReadLine()) {
    if (!process_.waitForReadyRead(5000))
      throw std::runtime_error("velmar-sim printed no terminal: " + process_.readAllStandardError().toStdString());
  }
  terminal_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
}

SimulatedLogger::~SimulatedLogger() { stop(); }

void SimulatedLogger::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // Sends terminate first, kills after 5 s, then waits briefly to reap the process.
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(1000);
}

}  // namespace velmar::test
