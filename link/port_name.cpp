/*
 * Maps a comport setting to a device path, and compares two names by the file they resolve to.
 */
#include "link/port_name.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace velmar {

QString devicePathForPortName(const QString& portName) {
  const QString name = portName.trimmed();
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return name;
#if defined(Q_OS_LINUX)
  static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                          QRegularExpression::CaseInsensitiveOption);
  // COM1 gives /dev/ttyS0. COM0 does not match the pattern, nor does a number of four digits, so
  // such names fall through to /dev/ plus the name.
  if (const auto match = comName.match(name); match.hasMatch())
    return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
#if defined(Q_OS_WIN)
  return name;
#else
  return QStringLiteral("/dev/") + name;
#endif
}

bool sameDevice(const QString& portName, const QString& devicePath) {
  const QString device = QFileInfo(devicePathForPortName(portName)).canonicalFilePath();
  // An empty canonical path means the name resolves to nothing, so two missing devices never count
  // as the same.
  return !device.isEmpty() && device == QFileInfo(devicePath).canonicalFilePath();
}

}  // namespace velmar
