#pragma once
// The connection to the logger: the port and its speed, opened at start
// (or chosen in the box that says it cannot be), "Anschluss…" with its
// check of a port, the logger's clock against the PC's after each RAM
// read, and the line that says what the logger was last told, or which
// command did not go out and why.

#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/user_prompts.h"
#include "link/logger_clock.h"
#include "link/logger_link.h"
#include "link/serial_port.h"

namespace velmar {

class AppSettings;
struct LinkSettings;
class PortProbe;

class ConnectionController : public QObject {
  Q_OBJECT
 public:
  // `clockHint` and `lastTold` are the window's lines this fills.
  ConnectionController(LoggerLink& link, AppSettings& settings, UserPrompts& prompts, QLabel* clockHint,
                       QLabel* lastTold, QWidget* window);

  // At start: the port the settings name, opened; where it cannot be, the
  // box that offers the ports found. Quit when the user gives up.
  StartupChoice openAtStart(const LinkSettings& settings);
  // The window without a port, to look at files: the configured port is
  // taken as soon as it is there.
  void continueWithoutLogger();

  SerialPort::OpenResult OpenPort();
  // comport and baud, written once, and only where they change.
  void SaveSettings();

  // "Anschluss…": port, speed and the logger's name; a port chosen there is
  // switched to and saved.
  void openDialog();
  // "Prüfen": whether a logger answers on `port`; `done` hears what to tell.
  void checkPort(const QString& port, std::int32_t baudRate, const std::function<void(const QString&)>& done);

  // After a RAM read: the clock hint, and the check for the clock labels.
  ClockCheck checkClock(std::span<const std::uint8_t> ramImage);
  // What the logger was last told, from the log.
  void showLastTold();
  // A command that did not go out, told in the same line until the next
  // command that changes the logger; an erase, and a line that never goes
  // quiet, in a box too.
  void tellNotSent(const Bytes& command, const QString& reason);

  const QString& portName() const { return ComPortName; }
  const LoggerLink& link() const { return link_; }

 signals:
  // The logger's clock was read: how far it is off, in seconds.
  void clockOffsetMeasured(double seconds);

 private:
  void showTold(const QString& text);

  LoggerLink& link_;
  AppSettings& settings_;
  UserPrompts& prompts_;
  QWidget* window_;
  QLabel* clockHint_;
  QLabel* lastTold_;
  int lastToldWidth_;  // the most the line may take; it is only as wide as its text
  QString ComPortName;
  std::int32_t BaudRate = 0;
  bool PortOpen = false;        // OpenPort succeeded: the cycle runs, across unplugs too
  PortProbe* probe_ = nullptr;  // "Prüfen" on a port the link does not hold
  std::function<void(const QString&)> probeDone_;
};

}  // namespace velmar
