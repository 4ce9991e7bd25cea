#include "core/protocol_log.h"

#include <QFile>

#include "core/regular_file.h"
#include "core/time_text.h"

namespace velmar {

std::string protocolLogRecord(std::string_view dateTimeText, std::string_view message) {
  std::string record = "\r\n";
  record += dateTimeText;
  record += " --- ";
  record += " ";
  record += message;
  return record;
}

bool appendProtocolLog(const QString& path, std::string_view message) {
  try {
    // Whole, and only to a regular file: a FIFO there would block the window at the click.
    return !appendWholeRecord(QFile::encodeName(path), protocolLogRecord(localDateTimeText(), message));
  } catch (...) {
    // The log must never stop a command from being sent.
    return false;
  }
}

}  // namespace velmar
