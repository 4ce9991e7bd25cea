#pragma once
// What the logger was last told, in words ("Logger: Aufzeichnung alle 1 min
// seit 15.12.2026 09:12", "Flash gelöscht …", "Uhr gestellt …"), from the
// protocol log: the one record of what the window and velmar-cli sent, so
// it holds across starts and across the two programs. Records of commands
// that were not sent are passed over, and so are read-outs with the stop
// that ends them, RAM reads and measurements: they change nothing on the
// logger. A stop of its own ends a transfer, not the logging: it is added
// to what the logger was told before ("…; Datenverkehr gestoppt 10:02").

#include <QString>

#include <string_view>

namespace velmar {

// Whether a command changes something on the logger (a start, an erase,
// the stop, the clock): only these make the line.
bool changesLogger(std::string_view command);

// From the text of the log (or its tail); empty when it tells nothing.
QString lastToldText(std::string_view log);

// From the log file, read backwards a block at a time until the line is
// decided, 64 MB at most, whatever its size.
QString lastToldFromLog(const QString& path);

}  // namespace velmar
