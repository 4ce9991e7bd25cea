#include "core/link_settings.h"

#include "core/ini_file.h"

namespace velmar {

LinkSettings readLinkSettings(const IniFile& settings) {
  return {settings.readString(SettingsSection, "comport", DefaultComPort),
          settings.readInteger(SettingsSection, "baud", DefaultBaudRate), settings.readError()};
}

}  // namespace velmar
