#include "core/protocol_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>

#include <ctime>

#include "core/regular_file.h"
#include "core/unique_fd.h"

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
    const std::string record = protocolLogRecord(localDateTimeText(), message);
    // One write in append mode: the record lands whole at the end of the file.
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file: a FIFO there would block the window at the click.
    AppendableFile log = openRegularFileForAppending(name);
    if (log.error) return false;
    UniqueFd& file = log.fd;
    const bool created = log.created;
    struct stat before {};
    ::fstat(file.get(), &before);
    ssize_t n;
    do n = ::write(file.get(), record.data(), record.size());
    while (n < 0 && errno == EINTR);
    const bool written = n == ssize_t(record.size());
    // Half a record would glue the next one onto it: the log is cut back.
    if (!written && n > 0) ::ftruncate(file.get(), before.st_size);
    const bool closed = ::close(file.release()) == 0;
    // A log that could not take its first record is not left behind empty.
    if (created && !written) ::unlink(name.constData());
    return written && closed;
  } catch (...) {
    // The log must never stop a command from being sent.
    return false;
  }
}

}  // namespace velmar
