#pragma once
// The protocol log: every command written to the logger, and every one that
// was not sent with why, with date and time, appended to "protok.txt".
// Writing it never disturbs the link: a failure is only reported back.

#include <QString>

#include <string>
#include <string_view>

namespace velmar {

inline constexpr char ProtocolLogFileName[] = "protok.txt";
// Every command written to the logger is logged behind this, byte for byte;
// one written while the logger is unplugged gets a second record with the suffix.
inline constexpr char CommandLogPrefix[] = "PC->Velmar:  ";
inline constexpr char DroppedLogSuffix[] = " (nicht gesendet: Logger getrennt)";

// CR LF, the date-time text, " --- ", " ", then the message byte for byte.
std::string protocolLogRecord(std::string_view dateTimeText, std::string_view message);

// False when the record could not be written whole.
bool appendProtocolLog(const QString& path, std::string_view message);

}  // namespace velmar
