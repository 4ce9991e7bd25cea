#pragma once
#include <QString>

namespace velmar {

// Turns the "comport" setting into the device path to open: a path stays as
// it is, a bare name ("ttyUSB0") is looked up in /dev, and on Linux a
// Windows-style "COMn" becomes /dev/ttyS(n-1) so that old settings files keep
// working. An empty name stays empty and fails to open.
QString devicePathForPortName(const QString& portName);

// Whether a port name and a device path name the same device, links followed
// (a /dev/serial/by-id name and the tty it points to).
bool sameDevice(const QString& portName, const QString& devicePath);

}  // namespace velmar
