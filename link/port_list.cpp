/*
 * Lists the serial ports Qt finds, one text line each: the device path, then the description and
 * the four-digit hex vendor:product pair when present.
 */
#include "link/port_list.h"

#include <QSerialPortInfo>

namespace velmar {

QStringList describeSerialPorts() {
  QStringList lines;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    QString line = port.systemLocation();
    if (!port.description().isEmpty()) line += QStringLiteral(" – ") + port.description();
    // Both IDs must be known; one alone is left out.
    if (port.hasVendorIdentifier() && port.hasProductIdentifier())
      line += QStringLiteral(" (%1:%2)")
                  .arg(port.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                  .arg(port.productIdentifier(), 4, 16, QLatin1Char('0'));
    lines << line;
  }
  return lines;
}

}  // namespace velmar
