/*
 * Reads the port, baud rate and logger name from an already loaded settings file, with defaults
 * for what is missing. The file's read error is passed along so the caller can report it.
 */
#include "core/link_settings.h"

#include <QDir>

#include "core/ini_file.h"

namespace velmar {

LinkSettings readLinkSettings(const IniFile& settings) {
  return {settings.readString(SettingsSection, "comport", DefaultComPort),
          settings.readInteger(SettingsSection, "baud", DefaultBaudRate), settings.readError()};
}

QString defaultLoggerName(const QString& workingDirectory) {
  const QString folder = QDir(workingDirectory).dirName();
  return folder.isEmpty() ? QStringLiteral("Velmar") : folder;  // the root has no name
}

QString loggerName(const IniFile& settings, const QString& workingDirectory) {
  // A name of only spaces counts as unset.
  const QString name = settings.readString(LoggerSection, LoggerNameKey, QString()).trimmed();
  return name.isEmpty() ? defaultLoggerName(workingDirectory) : name;
}

}  // namespace velmar
