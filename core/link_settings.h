#pragma once
// The port settings in velmar.ini, as the window and velmar-cli read them:
// section "Default", keys "comport" (default COM2) and "baud" (default 9600).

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

}  // namespace velmar
