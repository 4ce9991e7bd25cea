#include "app/protocol_log.h"

#include <QFile>

#include <cstdio>
#include <ctime>
#include <memory>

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
  const std::size_t length = std::strftime(text, sizeof text, "%x %X", &local);
  return {text, length};
}

void appendProtocolLog(const QString& path, std::string_view message) {
  try {
    const std::string record = protocolLogRecord(localDateTimeText(), message);
    // One write in append mode: the record lands whole at the end of the file.
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        std::fopen(QFile::encodeName(path).constData(), "ab"), &std::fclose);
    if (!file) return;
    std::fwrite(record.data(), 1, record.size(), file.get());
  } catch (...) {
    // The log must never stop a command from being sent.
  }
}

}  // namespace velmar
