#include "link/last_told.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

#include "core/protocol_log.h"
#include "core/regular_file.h"
#include "link/protocol.h"

namespace velmar {

namespace {

constexpr qint64 TailBytes = 1024 * 1024;  // weeks of a series' "M" records; read only when something changed
constexpr std::string_view RecordSeparator = "\r\n";
constexpr std::string_view TimeSeparator = " ---  ";

struct Sent {
  std::string_view dateTime;  // "15.12.2026 09:12:05"
  std::string_view command;
};

bool isClockFrame(std::string_view command) {
  return command.size() > 2 && command.front() == char(Esc) && command.ends_with("\x1bR");
}

QString describe(const Sent& sent) {
  const QString when = QString::fromLatin1(sent.dateTime.substr(0, 16));  // without the seconds
  if (sent.command == command::StartLogging1s) return QStringLiteral("Logger: Aufzeichnung alle 1 s seit %1").arg(when);
  if (sent.command == command::StartLogging6s) return QStringLiteral("Logger: Aufzeichnung alle 6 s seit %1").arg(when);
  if (sent.command == command::StartLogging1min)
    return QStringLiteral("Logger: Aufzeichnung alle 1 min seit %1").arg(when);
  if (sent.command == command::EraseFlash) return QStringLiteral("Flash gelöscht %1").arg(when);
  if (sent.command == command::StopTraffic) return QStringLiteral("Datenverkehr gestoppt %1").arg(when);
  return QStringLiteral("Uhr gestellt %1").arg(when);
}

}  // namespace

bool changesLogger(std::string_view command) {
  return command == command::StartLogging1s || command == command::StartLogging6s ||
         command == command::StartLogging1min || command == command::EraseFlash || command == command::StopTraffic ||
         isClockFrame(command);
}

QString lastToldText(std::string_view log) {
  const std::string_view prefix = CommandLogPrefix;
  std::vector<Sent> sent;  // what went out, in order
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find(RecordSeparator, at);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view record = log.substr(at, end - at);
    at = end + RecordSeparator.size();
    const std::size_t split = record.find(TimeSeparator);
    if (split == std::string_view::npos) continue;
    std::string_view message = record.substr(split + TimeSeparator.size());
    if (!message.starts_with(prefix)) continue;  // the bare set-clock frame, and anything else
    message.remove_prefix(prefix.size());
    if (const std::size_t notSent = message.find(" (nicht gesendet:"); notSent != std::string_view::npos) {
      // A command dropped while the logger was unplugged was logged once as
      // queued, then again as dropped; others not sent were logged once.
      const std::string_view command = message.substr(0, notSent);
      if (message.ends_with(DroppedLogSuffix) && !sent.empty() && sent.back().command == command) sent.pop_back();
      continue;
    }
    sent.push_back({record.substr(0, split), message});
  }
  // The newest that changed something on the logger.
  for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
    const std::string_view command = it->command;
    if (command == command::StopTraffic && std::next(it) != sent.rend() &&
        std::next(it)->command == command::ReadFlash) {
      ++it;  // a read-out and its stop
      continue;
    }
    if (changesLogger(command)) return describe(*it);
  }
  return {};
}

QString lastToldFromLog(const QString& path) {
  ReadableFile file = openRegularFile(QFile::encodeName(path));
  if (file.error) return {};
  const qint64 from = std::max<qint64>(0, file.size - TailBytes);
  std::string tail(std::size_t(file.size - from), '\0');
  const ssize_t got = ::pread(file.fd.get(), tail.data(), tail.size(), from);
  if (got <= 0) return {};
  tail.resize(std::size_t(got));
  // Cut into the middle of a record: begin at the next whole one.
  if (from > 0) tail.erase(0, std::min(tail.size(), tail.find(RecordSeparator)));
  return lastToldText(tail);
}

}  // namespace velmar
