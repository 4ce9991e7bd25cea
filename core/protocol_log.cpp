#include "core/protocol_log.h"

#include <QFile>

#include <ctime>

#include "core/regular_file.h"

namespace velmar {

std::string protocolLogRecord(std::string_view dateTimeText, std::string_view message) {
  std::string record = "\r\n";
  record += dateTimeText;
  record += " --- ";
  record += " ";
  record += message;
  return record;
}

std::string localDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  char text[128];
  // Numbers only, so no locale can change the form: one log, one date form,
  // whichever program wrote the record and under whatever LC_ALL.
  const std::size_t length = std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return {text, length};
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
