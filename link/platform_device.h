#pragma once
// What the serial line needs of the operating system that Qt Serial Port
// does not give, one file per system: platform_device_posix.cpp here, and a
// Windows file would slot in beside it.
//  - An exclusive hold on the device that a second opener respects even when
//    it runs as root (Qt's lock file and TIOCEXCL do not stop root).
//  - How many bytes the driver still has to send, for "PC->Velmar".
//  - Whether the driver holds received bytes not yet taken, to tell a stall
//    of the program from a pause on the line.
// So the device is opened twice: here for the hold and the queue counts, and
// by QSerialPort for the reads and writes.

#include <QString>

#include <optional>

#include "core/unique_fd.h"

namespace velmar {

class PlatformDevice {
 public:
  // Nothing on success, else the reason in words.
  std::optional<QString> open(const QString& path);
  void close() { fd_.reset(); }
  int bytesUnsent() const;
  bool bytesWaiting() const;

 private:
  UniqueFd fd_;
};

}  // namespace velmar
