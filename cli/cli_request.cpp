/*
 * Turns the raw argument bytes into a Request. Global options (--port, --baud, -C, --help,
 * --version) come first, and the first word that is not an option picks an entry of the Commands
 * table. That entry's parse function then reads the rest, which it receives both as bytes, so that
 * file names keep their exact encoding, and as decoded words for matching options. Each parse
 * function fills the Request and returns either an empty string or a German message, which
 * parseRequest prefixes with the command's name. The usage text is built once from the same table,
 * and parseMonitor rewrites its arguments before handing them to parseMeasure.
 */
#include "cli/cli_request.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/regular_file.h"

namespace velmar::cli {

namespace {

// "100ms", "1s", "1min": at least 100 ms.
std::optional<int> parseInterval(const QString& text) {
  // "ms" must be tried before "s", because "500ms" also ends in "s"; tried the other way round, it
  // would chop to "500m", fail toInt and return nullopt without trying the other units.
  const std::pair<const char*, int> units[] = {{"ms", 1}, {"min", 60000}, {"s", 1000}};
  for (const auto& [unit, factor] : units) {
    if (!text.endsWith(QLatin1String(unit))) continue;
    bool ok = false;
    const int count = text.chopped(int(std::strlen(unit))).toInt(&ok);
    // The upper bound caps the interval at one day and keeps count * factor from overflowing: for
    // "min" it is 86400000 / 60000 = 1440, so "1440min" passes and "1441min" fails. "50ms" fails
    // the 100 ms floor, and "0s" fails count <= 0.
    if (!ok || count <= 0 || count > 24 * 3600 * 1000 / factor || count * factor < 100) return std::nullopt;
    return count * factor;
  }
  return std::nullopt;
}

// A cursor over the raw arguments. take() decodes the current one in the local 8-bit encoding and
// advances, so callers check done() first.
struct Arguments {
  const QList<QByteArray>& list;
  qsizetype next = 0;
  bool done() const { return next >= list.size(); }
  QString take() { return QString::fromLocal8Bit(list[next++]); }
};

// What follows a command: as bytes (file names stay as given, in any
// encoding) and as words.
struct Rest {
  const QList<QByteArray>& bytes;
  const QStringList& words;
};

QString noArguments(const Rest& rest, Request&) {
  return rest.words.isEmpty() ? QString() : QStringLiteral("erwartet keine Argumente");
}

// -o and --csv each take the next argument's bytes, and a missing or empty name is rejected. A
// repeated option overwrites the earlier one. This relies on bytes and words having the same index
// for the same argument.
QString parseReadFlash(const Rest& rest, Request& request) {
  for (qsizetype i = 0; i < rest.words.size(); ++i) {
    const QString& word = rest.words[i];
    const bool output = word == QLatin1String("-o"), csv = word == QLatin1String("--csv");
    if (word == QLatin1String("--no-archive"))
      request.archive = false;
    else if (!output && !csv)
      return QStringLiteral("unerwartet %1").arg(word);
    else if (i + 1 >= rest.words.size() || rest.bytes[i + 1].isEmpty())
      return QStringLiteral("%1 braucht einen Dateinamen").arg(word);
    else
      (output ? request.output : request.csv) = rest.bytes[++i];
  }
  // Both going to stdout would interleave two formats in one stream.
  if (request.output == "-" && request.csv == "-") return QStringLiteral("nur eine Ausgabe kann stdout sein");
  // sameFile is asked only when both names are given and -o is not stdout.
  if (!request.output.isEmpty() && !request.csv.isEmpty() && request.output != "-" &&
      sameFile(request.output, request.csv))
    return QStringLiteral("-o und --csv nennen dieselbe Datei");
  return {};
}

QString parseMeasure(const Rest& rest, Request& request) {
  for (qsizetype i = 0; i < rest.words.size(); ++i) {
    const QString& word = rest.words[i];
    if (word == QLatin1String("--scaled")) {
      request.scaled = true;
      continue;
    }
    if (word == QLatin1String("--on-limit")) {
      // The loop ends here, so later words such as --count or --csv are never read as options;
      // they belong to the program.
      request.onLimit = rest.words.mid(i + 1);  // the rest of the line is the program and its arguments
      if (request.onLimit.isEmpty()) return QStringLiteral("--on-limit braucht ein Programm");
      break;
    }
    if (word != QLatin1String("--every") && word != QLatin1String("--count") && word != QLatin1String("--csv"))
      return QStringLiteral("unerwartet %1").arg(word);
    // The value is checked for presence and emptiness before it is read, so ++i below never runs
    // past the end.
    if (i + 1 >= rest.words.size() || rest.words[i + 1].isEmpty())
      return word == QLatin1String("--csv") ? QStringLiteral("--csv braucht einen Dateinamen")
                                            : QStringLiteral("%1 braucht einen Wert").arg(word);
    if (word == QLatin1String("--every")) {
      request.everyMs = parseInterval(rest.words[++i]);
      if (!request.everyMs) return QStringLiteral("--every braucht eine Dauer ab 100ms, etwa 500ms, 1s oder 1min");
    } else if (word == QLatin1String("--count")) {
      bool ok = false;
      request.count = rest.words[++i].toInt(&ok);
      if (!ok || *request.count <= 0) return QStringLiteral("--count braucht eine ganze Zahl über 0");
    } else {
      request.csv = rest.bytes[++i];
    }
  }
  // Example: "measure --count 5" fails here, while "measure --every 1s --count 5" passes.
  if (!request.everyMs && (request.count || !request.csv.isEmpty() || !request.onLimit.isEmpty()))
    return QStringLiteral("--count, --csv und --on-limit gehören zu --every");
  return {};
}

// measure's series options (--every, default a minute; --csv; --on-limit)
// and --read-out HH:MM (HH:MM:SS too, for a read-out within the minute).
QString parseMonitor(const Rest& rest, Request& request) {
  // These are filtered copies: --read-out and its time are consumed here, and everything else is
  // kept at matching positions in both lists for parseMeasure.
  QList<QByteArray> bytes;
  QStringList words;
  for (qsizetype i = 0; i < rest.words.size(); ++i) {
    const QString& word = rest.words[i];
    if (word == QLatin1String("--on-limit")) {  // the rest is the program's
      bytes += rest.bytes.mid(i);
      words += rest.words.mid(i);
      break;
    }
    if (word == QLatin1String("--scaled") || word == QLatin1String("--count"))
      return QStringLiteral("unerwartet %1").arg(word);
    if (word != QLatin1String("--read-out")) {
      bytes << rest.bytes[i];
      words << word;
      continue;
    }
    // A missing value gives an empty string, which parses to an invalid time and so to the error
    // below. Length picks the format: "06:00" has 5 characters, "06:00:30" has 8.
    const QString at = i + 1 < rest.words.size() ? rest.words[++i] : QString();
    request.readOutAt = QTime::fromString(at, at.size() > 5 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    if (!request.readOutAt->isValid()) return QStringLiteral("--read-out braucht eine Uhrzeit wie 06:00");
  }
  // The default interval is prepended to both lists, so that bytes and words stay aligned by
  // index.
  if (!words.contains(QStringLiteral("--every"))) {
    words.prepend(QStringLiteral("1min"));
    words.prepend(QStringLiteral("--every"));
    bytes.prepend("1min");
    bytes.prepend("--every");
  }
  // --scaled and --count were rejected above, so only --every, --csv and --on-limit can reach
  // parseMeasure from here.
  return parseMeasure({bytes, words}, request);
}

// Only a single word equal to one of the names assigns startCommand; "1s 6s" or any extra word
// matches none of them.
QString parseStart(const Rest& rest, Request& request) {
  const std::pair<const char*, const Bytes&> intervals[] = {
      {"1s", command::StartLogging1s}, {"6s", command::StartLogging6s}, {"1min", command::StartLogging1min}};
  for (const auto& [name, bytes] : intervals)
    if (rest.words == QStringList{QLatin1String(name)}) request.startCommand = bytes;
  return request.startCommand.empty() ? QStringLiteral("braucht 1s, 6s oder 1min") : QString();
}

// The words must be exactly "--yes"; an empty rest or "--yes" plus anything else is refused.
QString parseErase(const Rest& rest, Request&) {
  return rest.words == QStringList{QStringLiteral("--yes")}
             ? QString()
             : QStringLiteral("löscht den Flash des Loggers; zur Bestätigung --yes angeben");
}

QString parseArchive(const Rest& rest, Request& request) {
  // Arguments are read in option-value pairs, and a repeated option overwrites the earlier value.
  // An odd trailing option hits the i + 1 check and gets the error.
  for (qsizetype i = 0; i < rest.words.size(); i += 2) {
    const QString& word = rest.words[i];
    const bool csv = word == QLatin1String("--csv"), logger = word == QLatin1String("--logger");
    if ((!csv && !logger) || i + 1 >= rest.words.size() || rest.words[i + 1].isEmpty())
      return QStringLiteral("erwartet nichts, --csv DATEI oder --logger NAME");
    if (csv)
      request.csv = rest.bytes[i + 1];
    else
      request.logger = rest.words[i + 1];
  }
  return {};
}

// This works on bytes only. Every argument other than --csv counts as an input, and --csv may
// stand anywhere. Example: "a.pda --csv out.csv b.pda" gives inputs a.pda and b.pda, and csv
// out.csv.
QString parseExport(const Rest& rest, Request& request) {
  for (qsizetype i = 0; i < rest.bytes.size(); ++i) {
    if (rest.bytes[i] != "--csv")
      request.inputs << rest.bytes[i];
    else if (i + 1 < rest.bytes.size() && !rest.bytes[i + 1].isEmpty())
      request.csv = rest.bytes[++i];
    else
      return QStringLiteral("--csv braucht einen Dateinamen");
  }
  if (request.inputs.isEmpty() || request.csv.isEmpty()) return QStringLiteral("erwartet DATEI.pda... --csv DATEI");
  return {};
}

// No files is accepted, which leaves inputs empty. An empty name or any word beginning with '-' is
// refused.
QString parseVerify(const Rest& rest, Request& request) {
  for (const QByteArray& file : rest.bytes) {
    if (file.isEmpty() || file.startsWith('-'))
      return QStringLiteral("erwartet nichts oder DATEI.pda..., nicht %1").arg(QString::fromLocal8Bit(file));
    request.inputs << file;
  }
  return {};
}

// Each command: its name, what it is, its line in the usage and what it
// takes. The usage is made from this table.
struct CommandEntry {
  const char* name;
  Command command;
  const char* synopsis;     // after the name
  const char* description;  // lines, each ending in \n
  QString (*parse)(const Rest& rest, Request& request);
};

// The table's order is the order of the usage lines, and findCommand searches it linearly by exact
// name.
const CommandEntry Commands[] = {
    {"list-ports", Command::ListPorts, "", "vorhandene serielle Anschlüsse\n", noArguments},
    {"read-flash", Command::ReadFlash, " [-o DATEI] [--csv DATEI] [--no-archive]",
     "Flash auslesen nach Flash.tmp, dann nach DATEI (\"-\": stdout)\n"
     "und/oder als CSV; danach Datenverkehr stoppen. Eine Kopie\n"
     "kommt ins Archiv (Ordner Archiv), außer mit --no-archive\n",
     parseReadFlash},
    {"measure", Command::Measure,
     " [--scaled] [--every DAUER [--count N] [--csv DATEI] [--on-limit PROGRAMM [ARG...]]]",
     "Sofortmessung: den Messwert (0..127) ausgeben, mit\n"
     "--scaled in der Einheit aus [Messgroesse]; mit --every\n"
     "eine Messreihe (DAUER ab 100ms, etwa 500ms, 1s, 1min),\n"
     "eine Zeile je Messung, bis N Messungen oder Strg+C;\n"
     "--on-limit (der Rest der Zeile) oder [Alarm] befehl= läuft,\n"
     "wenn der Wert eine Grenze aus [Messgroesse] kreuzt\n",
     parseMeasure},
    {"monitor", Command::Monitor, " [--every DAUER] [--read-out HH:MM] [--csv DATEI] [--on-limit PROGRAMM [ARG...]]",
     "unbeaufsichtigt überwachen, bis SIGTERM: eine Messreihe\n"
     "(DAUER, sonst 1min) mit Grenzen, Alarm, MQTT und Prometheus\n"
     "aus velmar.ini, und täglich um HH:MM eine Auslesung ins\n"
     "Archiv; SIGHUP liest velmar.ini neu\n",
     parseMonitor},
    {"read-ram", Command::ReadRam, "", "RAM lesen: Wochentag, Stunde und Minute ausgeben\n", noArguments},
    {"status", Command::Status, "",
     "was dem Logger zuletzt gesagt wurde (aus protok.txt), dann\n"
     "seine Uhr gegen die des PCs\n",
     noArguments},
    {"set-clock", Command::SetClock, "", "die Uhr des Loggers nach der PC-Uhr stellen\n", noArguments},
    {"start", Command::Start, " 1s|6s|1min", "Aufzeichnung starten\n", parseStart},
    {"stop", Command::Stop, "", "Datenverkehr stoppen (dreimal ESC)\n", noArguments},
    {"erase", Command::Erase, " --yes", "Flash löschen (nur mit --yes)\n", parseErase},
    {"archive", Command::Archive, " [--csv DATEI] [--logger NAME]",
     "die Auslesungen im Archiv als Tabelle, die neueste zuerst;\n"
     "mit --logger nur die dieses Loggers\n",
     parseArchive},
    {"export", Command::Export, " DATEI.pda... --csv DATEI",
     "die Auslesungen als ein Verlauf in eine CSV-Datei (\"-\": stdout),\n"
     "jede nach ihrer Auslesezeit datiert, doppelte Werte einmal\n",
     parseExport},
    {"verify", Command::Verify, " [DATEI.pda...]",
     "die Auslesungen (ohne DATEI: das ganze Archiv) gegen ihre\n"
     "Einträge und deren Kette prüfen; eine Zeile je Fehler,\n"
     "Rückgabewert 1, wenn etwas nicht heil ist\n",
     parseVerify},
};

const CommandEntry* findCommand(const QString& name) {
  for (const CommandEntry& entry : Commands)
    if (name == QLatin1String(entry.name)) return &entry;
  return nullptr;
}

// Heads shorter than Column are padded to it. Example: "  list-ports" has 12 characters and gets
// 23 spaces. The head of read-flash is longer than 35, so its description starts on the next line,
// indented by 35 spaces.
std::string makeUsage() {
  constexpr std::size_t Column = 35;  // where the descriptions begin
  std::string usage =
      "Aufruf: velmar-cli [--port PORT] [--baud N] [-C VERZEICHNIS] BEFEHL [ARGUMENTE]\n"
      "        velmar-cli --help | --version\n";
  for (const CommandEntry& entry : Commands) {
    const std::string head = std::string("  ") + entry.name + entry.synopsis;
    // A long head stands on its own line, the description under it.
    usage +=
        head.size() < Column ? head + std::string(Column - head.size(), ' ') : head + '\n' + std::string(Column, ' ');
    std::string_view lines = entry.description;
    for (bool first = true; !lines.empty(); first = false) {
      // Every description line ends in \n, so end points just past the newline and the whole line
      // is copied. Lines after the first are indented to Column.
      const std::size_t end = lines.find('\n') + 1;
      if (!first) usage += std::string(Column, ' ');
      usage += lines.substr(0, end);
      lines.remove_prefix(end);
    }
  }
  usage +=
      "Rückgabewerte: 0 erfolgreich, 1 keine Antwort des Loggers (verify: nicht heil),\n"
      "2 Anschluss nicht zu öffnen, 3 Datei nicht zu schreiben, 4 Auslesung ohne Endemarke,\n"
      "64 falscher Aufruf, 130 abgebrochen (Strg+C).\n"
      "Mehr in: man velmar-cli\n";
  return usage;
}

}  // namespace

// Built on the first call and reused by every later one.
const std::string& usage() {
  static const std::string text = makeUsage();
  return text;
}

// Global options are read only before the command word; anything after it goes to the command's
// parse function, even if it begins with '-'.
Parsed parseRequest(const QList<QByteArray>& arguments) {
  Arguments args{arguments};
  Request request;
  // Global options, up to the command.
  QString command;
  while (!args.done()) {
    const QString word = args.take();
    if (word == QLatin1String("--port") || word == QLatin1String("--baud") || word == QLatin1String("-C")) {
      // An option given as the last argument has no value, so it is rejected here.
      if (args.done()) return {std::nullopt, QStringLiteral("%1 braucht einen Wert").arg(word)};
      // Names stay bytes: one that is not UTF-8 is used as given.
      if (word == QLatin1String("-C")) request.directory = args.list[args.next];
      if (word == QLatin1String("--port")) request.port = QFile::decodeName(args.list[args.next]);
      const std::optional<QString> value = args.take();
      if (word == QLatin1String("--baud")) {
        bool ok = false;
        const int baud = value->toInt(&ok);
        // Example: "--baud 9600" sets 9600, while "--baud fast" or "--baud 0" returns the error.
        if (!ok || baud <= 0)
          return {std::nullopt, QStringLiteral("--baud braucht eine ganze Zahl über 0, nicht %1").arg(*value)};
        request.baud = baud;
      }
      continue;
    }
    if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
      request.command = Command::Help;
      return {request, {}};
    }
    if (word == QLatin1String("--version")) {
      request.command = Command::Version;
      return {request, {}};
    }
    if (word.startsWith(u'-')) return {std::nullopt, QStringLiteral("unbekannte Option %1").arg(word)};
    command = word;
    break;
  }
  if (command.isEmpty()) return {std::nullopt, QStringLiteral("kein Befehl angegeben")};

  // File names stay bytes: a name that is not UTF-8 is written as given.
  const QList<QByteArray> restBytes = arguments.mid(args.next);
  QStringList rest;
  while (!args.done()) rest << args.take();
  const CommandEntry* entry = findCommand(command);
  if (!entry) return {std::nullopt, QStringLiteral("unbekannter Befehl %1").arg(command)};
  request.command = entry->command;
  // The error is prefixed with the command's name, for example "start: braucht 1s, 6s oder 1min".
  if (const QString error = entry->parse({restBytes, rest}, request); !error.isEmpty())
    return {std::nullopt, QStringLiteral("%1: %2").arg(command, error)};
  return {request, {}};
}

}  // namespace velmar::cli
