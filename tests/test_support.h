#pragma once
// Helpers shared by the tests: temporary directories, waiting on the event
// loop, files as bytes, and the simulated logger as a child process.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tools/loopback_port.h"

namespace velmar::test {

// Runs the event loop until `done` holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the event loop for `time` without polling, so the test itself uses no CPU.
void idleFor(std::chrono::milliseconds time);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray bytes(std::initializer_list<int> values);
// The bytes held, as the flash and link code take them.
std::span<const std::uint8_t> span(const QByteArray& bytes);
std::span<const std::uint8_t> span(const std::string& bytes);

// Loopback ports for the servers a test starts.
using velmar::freePort;
using velmar::listening;

// velmar-sim on its own pseudo-terminal, stopped when this goes out of scope.
class SimulatedLogger {
 public:
  explicit SimulatedLogger(QStringList arguments = {});
  ~SimulatedLogger();
  SimulatedLogger(const SimulatedLogger&) = delete;
  SimulatedLogger& operator=(const SimulatedLogger&) = delete;

  const QString& terminal() const { return terminal_; }
  QString recordPath() const { return dir_.filePath(QStringLiteral("received.bin")); }
  QByteArray received() const { return readFile(recordPath()); }
  void stop();

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString terminal_;
};

// A small tmpfs for file-system faults; needs the right to mount (CI runs as
// root). Tests skip where it cannot be had.
class ScratchFileSystem {
 public:
  ScratchFileSystem(const QString& path, const char* options);
  ~ScratchFileSystem();
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  bool makeReadOnly();
  // Fills it to the last block with a file named "filler".
  void fill();

 private:
  QString path_;
  bool mounted_ = false;
};

}  // namespace velmar::test
