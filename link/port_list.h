#pragma once
#include <QStringList>

namespace velmar {

// The serial ports present, one line each: device path, description, and
// USB vendor:product where there is one. What to write into velmar.ini.
QStringList describeSerialPorts();

}  // namespace velmar
