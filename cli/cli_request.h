#pragma once
// What a velmar-cli command line asks for.
//
//   velmar-cli [--port PORT] [--baud N] [-C DIR] COMMAND [ARGS]

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>
#include <string>

#include "link/protocol.h"

namespace velmar::cli {

enum class Command {
  ListPorts,
  ReadFlash,
  Measure,
  ReadRam,
  Status,
  SetClock,
  Start,
  Stop,
  Erase,
  Archive,
  Export,
  Verify,
  Monitor,
  Help,
  Version
};

struct Request {
  Command command = Command::ListPorts;
  std::optional<QString> port;  // overrides velmar.ini
  std::optional<int> baud;
  QByteArray directory;            // -C: the working directory as bytes; empty: the current one
  QByteArray output;               // read-flash -o: a file name as bytes, or "-" for stdout
  QByteArray csv;                  // read-flash, measure, archive and export --csv
  QList<QByteArray> inputs;        // export and verify: the read-outs, as bytes
  QString logger;                  // archive --logger: only the read-outs of this logger
  bool archive = true;             // read-flash keeps a copy in the archive unless --no-archive
  bool scaled = false;             // measure --scaled: the value in the unit velmar.ini sets
  std::optional<int> everyMs;      // measure --every: a series, one measurement this often
  std::optional<int> count;        // measure --count: that many, then the end
  QStringList onLimit;             // measure --on-limit: a program and its arguments, run at each crossing
  std::optional<QTime> readOutAt;  // monitor --read-out: the flash read out each day at this time
  Bytes startCommand;              // start: 1P, 6P or LP
};

// What --help prints, made from the table of commands.
const std::string& usage();

// The request, or the reason the command line is wrong.
struct Parsed {
  std::optional<Request> request;
  QString error;
};
// The arguments as the system gave them, without the program name.
Parsed parseRequest(const QList<QByteArray>& arguments);

}  // namespace velmar::cli
