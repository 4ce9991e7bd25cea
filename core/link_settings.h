#pragma once
// The port settings in velmar.ini, as the window and velmar-cli read them:
// section "Default", keys "comport" (default COM2) and "baud" (default 9600);
// and the logger's name, section "Logger", key "name", by which the window's
// title, the report and the published values tell one logger from another.

#include <QString>

#include <cstdint>
#include <optional>

namespace velmar {

inline constexpr char SettingsFileName[] = "velmar.ini";
inline constexpr char SettingsSection[] = "Default";
inline constexpr char DefaultComPort[] = "COM2";
inline constexpr std::int32_t DefaultBaudRate = 9600;

struct LinkSettings {
  QString comPort;
  std::int32_t baudRate = DefaultBaudRate;
  std::optional<QString> unreadable;  // why an existing file could not be read
};

class IniFile;
LinkSettings readLinkSettings(const IniFile& settings);

inline constexpr char LoggerSection[] = "Logger";
inline constexpr char LoggerNameKey[] = "name";
// [Logger] name=, else the name of the working folder (`workingDirectory`,
// absolute), as "Kühlschrank 3".
QString loggerName(const IniFile& settings, const QString& workingDirectory);
// The name when none is set: the working folder's.
QString defaultLoggerName(const QString& workingDirectory);

}  // namespace velmar
