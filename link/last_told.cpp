#include "link/last_told.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol_log.h"
#include "core/regular_file.h"
#include "link/protocol.h"

namespace velmar {

namespace {

// The log is read from its end, a block at a time, until the line is
// decided; hours of a series' "M" records lie between.
constexpr qint64 BlockBytes = 1024 * 1024;
constexpr qint64 MostBytes = 64 * BlockBytes;
constexpr std::string_view RecordSeparator = "\r\n";
constexpr std::string_view TimeSeparator = " ---  ";

struct Sent {
  std::string dateTime;  // "15.12.2026 09:12:05"
  std::string command;
};

// Where the separator before the record that ends at `end` begins; npos: none.
std::size_t separatorBefore(std::string_view text, std::size_t end) {
  return end < RecordSeparator.size() ? std::string_view::npos
                                      : text.rfind(RecordSeparator, end - RecordSeparator.size());
}

bool isClockFrame(std::string_view command) {
  return command.size() > 2 && command.front() == char(Esc) && command.ends_with("\x1bR");
}

QString minuteOf(const Sent& sent) { return QString::fromLatin1(sent.dateTime.substr(0, 16)); }  // without the seconds

QString describe(const Sent& sent) {
  const QString when = minuteOf(sent);
  if (sent.command == command::StartLogging1s) return QStringLiteral("Logger: Aufzeichnung alle 1 s seit %1").arg(when);
  if (sent.command == command::StartLogging6s) return QStringLiteral("Logger: Aufzeichnung alle 6 s seit %1").arg(when);
  if (sent.command == command::StartLogging1min)
    return QStringLiteral("Logger: Aufzeichnung alle 1 min seit %1").arg(when);
  if (sent.command == command::EraseFlash) return QStringLiteral("Flash gelöscht %1").arg(when);
  if (sent.command == command::StopTraffic) return QStringLiteral("Datenverkehr gestoppt %1").arg(when);
  return QStringLiteral("Uhr gestellt %1").arg(when);
}

// Decides the line from the log's records, newest first. A stop ends a
// transfer, not the logging: the newest stop that is not a read-out's own
// is added to what the logger was told before it.
class NewestFirst {
 public:
  // Takes the record before the ones taken so far; true once the line is decided.
  bool take(std::string_view record) {
    const std::size_t split = record.find(TimeSeparator);
    if (split == std::string_view::npos) return false;
    std::string_view message = record.substr(split + TimeSeparator.size());
    const std::string_view prefix = CommandLogPrefix;
    if (!message.starts_with(prefix)) return false;  // the bare set-clock frame, and anything else
    message.remove_prefix(prefix.size());
    if (const std::size_t notSent = message.find(" (nicht gesendet:"); notSent != std::string_view::npos) {
      // A command dropped while the logger was unplugged was logged once as
      // queued, then again as dropped; others not sent were logged once.
      if (message.ends_with(DroppedLogSuffix)) dropped_.emplace_back(message.substr(0, notSent));
      return false;
    }
    // The drops logged after this record, oldest first, each of the newest
    // record still standing before it.
    while (!dropped_.empty()) {
      const bool same = dropped_.back() == message;
      dropped_.pop_back();
      if (same) return false;
    }
    return sent({std::string(record.substr(0, split)), std::string(message)});
  }

  // What the records taken tell.
  QString text() {
    if (heldStop_) keepStop(*std::exchange(heldStop_, std::nullopt));
    return stop_ ? describe(*stop_) : QString();
  }
  QString decided() const { return decided_; }

 private:
  bool sent(Sent record) {
    if (heldStop_) {
      const Sent stop = *std::exchange(heldStop_, std::nullopt);
      if (record.command == command::ReadFlash) return false;  // a read-out and its stop
      keepStop(stop);
    }
    if (record.command == command::StopTraffic) {
      heldStop_ = std::move(record);  // a read-out's own, if an "F" went out just before
      return false;
    }
    if (!changesLogger(record.command)) return false;
    decided_ = describe(record);
    if (stop_) {
      // The day is said only when it is not the day of what it is added to.
      const std::string& at = stop_->dateTime;
      const bool sameDay = at.size() >= 16 && at.compare(0, 11, record.dateTime, 0, 11) == 0;
      decided_ += QStringLiteral("; Datenverkehr gestoppt %1")
                      .arg(sameDay ? QString::fromLatin1(at.substr(11, 5)) : minuteOf(*stop_));
    }
    return true;
  }
  void keepStop(const Sent& stop) {
    if (!stop_) stop_ = stop;
  }

  std::vector<std::string> dropped_;  // commands logged as dropped, newest first
  std::optional<Sent> heldStop_;      // a stop whose record before it is yet to come
  std::optional<Sent> stop_;          // the newest stop of its own
  QString decided_;
};

}  // namespace

bool changesLogger(std::string_view command) {
  return command == command::StartLogging1s || command == command::StartLogging6s ||
         command == command::StartLogging1min || command == command::EraseFlash || command == command::StopTraffic ||
         isClockFrame(command);
}

QString lastToldText(std::string_view log) {
  NewestFirst records;
  for (std::size_t end = log.size();;) {
    const std::size_t at = separatorBefore(log, end);
    const std::size_t begin = at == std::string_view::npos ? 0 : at + RecordSeparator.size();
    if (records.take(log.substr(begin, end - begin))) return records.decided();
    if (at == std::string_view::npos) return records.text();
    end = at;
  }
}

QString lastToldFromLog(const QString& path) {
  ReadableFile file = openRegularFile(QFile::encodeName(path));
  if (file.error) return {};
  NewestFirst records;
  std::string text;           // a block, and the end of the record it ends in
  bool inLongRecord = false;  // the text's last record began over a block before it
  for (qint64 from = file.size; from > 0 && file.size - from < MostBytes;) {
    const qint64 size = std::min(BlockBytes, from);
    from -= size;
    std::string block(std::size_t(size), '\0');
    if (::pread(file.fd.get(), block.data(), block.size(), from) != ssize_t(size)) break;
    text = block + text;
    // Its whole records, newest first; what is left before the first of
    // them is the end of a record that begins in the block before.
    std::size_t end = text.size();
    for (std::size_t at; (at = separatorBefore(text, end)) != std::string_view::npos; end = at) {
      if (std::exchange(inLongRecord, false)) continue;  // none that tells anything is that long
      if (records.take(std::string_view(text).substr(at + RecordSeparator.size(), end - at - RecordSeparator.size())))
        return records.decided();
    }
    text.resize(end);
    if (from == 0 && !inLongRecord && records.take(text)) return records.decided();
    if (text.size() > std::size_t(BlockBytes)) {
      text.clear();
      inLongRecord = true;
    }
  }
  return records.text();
}

}  // namespace velmar
