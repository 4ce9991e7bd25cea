#include "cli/cli_request.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/regular_file.h"

namespace velmar::cli {

const char* const Usage =
    "Aufruf: velmar-cli [--port PORT] [--baud N] [-C VERZEICHNIS] BEFEHL [ARGUMENTE]\n"
    "        velmar-cli --help | --version\n"
    "  list-ports                       vorhandene serielle Anschlüsse\n"
    "  read-flash [-o DATEI] [--csv DATEI] [--no-archive]\n"
    "                                   Flash auslesen nach Flash.tmp, dann nach DATEI (\"-\": stdout)\n"
    "                                   und/oder als CSV; danach Datenverkehr stoppen. Eine Kopie\n"
    "                                   kommt ins Archiv (Ordner Archiv), außer mit --no-archive\n"
    "  measure [--scaled] [--every DAUER [--count N] [--csv DATEI] [--on-limit PROGRAMM [ARG...]]]\n"
    "                                   Sofortmessung: den Messwert (0..127) ausgeben, mit\n"
    "                                   --scaled in der Einheit aus [Messgroesse]; mit --every\n"
    "                                   eine Messreihe (DAUER ab 100ms, etwa 500ms, 1s, 1min),\n"
    "                                   eine Zeile je Messung, bis N Messungen oder Strg+C;\n"
    "                                   --on-limit (der Rest der Zeile) oder [Alarm] befehl= läuft,\n"
    "                                   wenn der Wert eine Grenze aus [Messgroesse] kreuzt\n"
    "  read-ram                         RAM lesen: Wochentag, Stunde und Minute ausgeben\n"
    "  status                           was dem Logger zuletzt gesagt wurde (aus protok.txt), dann\n"
    "                                   seine Uhr gegen die des PCs\n"
    "  set-clock                        die Uhr des Loggers nach der PC-Uhr stellen\n"
    "  start 1s|6s|1min                 Aufzeichnung starten\n"
    "  stop                             Datenverkehr stoppen (dreimal ESC)\n"
    "  erase --yes                      Flash löschen (nur mit --yes)\n"
    "  archive [--csv DATEI]            die Auslesungen im Archiv als Tabelle, die neueste zuerst\n"
    "  export DATEI.pda... --csv DATEI  die Auslesungen als ein Verlauf in eine CSV-Datei (\"-\": stdout),\n"
    "                                   jede nach ihrer Auslesezeit datiert, doppelte Werte einmal\n"
    "Rückgabewerte: 0 erfolgreich, 1 keine Antwort des Loggers, 2 Anschluss nicht zu öffnen,\n"
    "3 Datei nicht zu schreiben, 4 Auslesung ohne Endemarke, 64 falscher Aufruf,\n"
    "130 abgebrochen (Strg+C).\n"
    "Mehr in: man velmar-cli\n";

namespace {

// "100ms", "1s", "1min": at least 100 ms.
std::optional<int> parseInterval(const QString& text) {
  const std::pair<const char*, int> units[] = {{"ms", 1}, {"min", 60000}, {"s", 1000}};
  for (const auto& [unit, factor] : units) {
    if (!text.endsWith(QLatin1String(unit))) continue;
    bool ok = false;
    const int count = text.chopped(int(std::strlen(unit))).toInt(&ok);
    if (!ok || count <= 0 || count > 24 * 3600 * 1000 / factor || count * factor < 100) return std::nullopt;
    return count * factor;
  }
  return std::nullopt;
}

struct Arguments {
  const QList<QByteArray>& list;
  qsizetype next = 0;
  bool done() const { return next >= list.size(); }
  QString take() { return QString::fromLocal8Bit(list[next++]); }
};

}  // namespace

Parsed parseRequest(const QList<QByteArray>& arguments) {
  Arguments args{arguments};
  Request request;
  // Global options, up to the command.
  QString command;
  while (!args.done()) {
    const QString word = args.take();
    if (word == QLatin1String("--port") || word == QLatin1String("--baud") || word == QLatin1String("-C")) {
      if (args.done()) return {std::nullopt, QStringLiteral("%1 braucht einen Wert").arg(word)};
      // Names stay bytes: one that is not UTF-8 is used as given.
      if (word == QLatin1String("-C")) request.directory = args.list[args.next];
      if (word == QLatin1String("--port")) request.port = QFile::decodeName(args.list[args.next]);
      const std::optional<QString> value = args.take();
      if (word == QLatin1String("--baud")) {
        bool ok = false;
        const int baud = value->toInt(&ok);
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
  QString error;
  // The commands that take no arguments, then those that do.
  if (command == QLatin1String("measure")) {
    // measure [--scaled] [--every INTERVAL [--count N] [--csv FILE]]
    for (qsizetype i = 0; i < rest.size() && error.isEmpty(); ++i) {
      const QString& word = rest[i];
      const bool takesValue =
          word == QLatin1String("--every") || word == QLatin1String("--count") || word == QLatin1String("--csv");
      if (word == QLatin1String("--scaled")) {
        request.scaled = true;
      } else if (word == QLatin1String("--on-limit")) {
        request.onLimit = rest.mid(i + 1);  // the rest of the line is the program and its arguments
        if (request.onLimit.isEmpty()) error = QStringLiteral("--on-limit braucht ein Programm");
        break;
      } else if (!takesValue) {
        error = QStringLiteral("measure: unerwartet %1").arg(word);
      } else if (i + 1 >= rest.size() || rest[i + 1].isEmpty()) {
        error = word == QLatin1String("--csv") ? QStringLiteral("--csv braucht einen Dateinamen")
                                               : QStringLiteral("%1 braucht einen Wert").arg(word);
      } else if (word == QLatin1String("--every")) {
        request.everyMs = parseInterval(rest[++i]);
        if (!request.everyMs) error = QStringLiteral("--every braucht eine Dauer ab 100ms, etwa 500ms, 1s oder 1min");
      } else if (word == QLatin1String("--count")) {
        bool ok = false;
        const int count = rest[++i].toInt(&ok);
        if (!ok || count <= 0) error = QStringLiteral("--count braucht eine ganze Zahl über 0");
        request.count = count;
      } else {
        request.csv = restBytes[++i];
      }
    }
    if (error.isEmpty() && !request.everyMs && (request.count || !request.csv.isEmpty() || !request.onLimit.isEmpty()))
      error = QStringLiteral("--count, --csv und --on-limit gehören zu --every");
    rest.clear();
  }
  const std::pair<const char*, Command> plain[] = {{"list-ports", Command::ListPorts}, {"measure", Command::Measure},
                                                   {"read-ram", Command::ReadRam},     {"status", Command::Status},
                                                   {"set-clock", Command::SetClock},   {"stop", Command::Stop}};
  const auto isPlain = std::find_if(std::begin(plain), std::end(plain),
                                    [&](const auto& entry) { return command == QLatin1String(entry.first); });
  if (isPlain != std::end(plain)) {
    request.command = isPlain->second;
    if (!rest.isEmpty()) error = QStringLiteral("%1 erwartet keine Argumente").arg(command);
  } else if (command == QLatin1String("read-flash")) {
    request.command = Command::ReadFlash;
    for (qsizetype i = 0; i < rest.size() && error.isEmpty(); ++i) {
      const bool output = rest[i] == QLatin1String("-o"), csv = rest[i] == QLatin1String("--csv");
      if (rest[i] == QLatin1String("--no-archive"))
        request.archive = false;
      else if (!output && !csv)
        error = QStringLiteral("read-flash: unerwartet %1").arg(rest[i]);
      else if (i + 1 >= rest.size() || restBytes[i + 1].isEmpty())
        error = QStringLiteral("%1 braucht einen Dateinamen").arg(rest[i]);
      else
        (output ? request.output : request.csv) = restBytes[++i];
    }
    if (!error.isEmpty()) {
    } else if (request.output == "-" && request.csv == "-") {
      error = QStringLiteral("read-flash: nur eine Ausgabe kann stdout sein");
    } else if (!request.output.isEmpty() && !request.csv.isEmpty() && request.output != "-" &&
               sameFile(request.output, request.csv)) {
      error = QStringLiteral("read-flash: -o und --csv nennen dieselbe Datei");
    }
  } else if (command == QLatin1String("start")) {
    request.command = Command::Start;
    const std::pair<const char*, const Bytes&> intervals[] = {
        {"1s", command::StartLogging1s}, {"6s", command::StartLogging6s}, {"1min", command::StartLogging1min}};
    for (const auto& [name, bytes] : intervals)
      if (rest == QStringList{QLatin1String(name)}) request.startCommand = bytes;
    if (request.startCommand.empty()) error = QStringLiteral("start braucht 1s, 6s oder 1min");
  } else if (command == QLatin1String("archive")) {
    request.command = Command::Archive;
    if (rest.size() == 2 && rest[0] == QLatin1String("--csv") && !restBytes[1].isEmpty())
      request.csv = restBytes[1];
    else if (!rest.isEmpty())
      error = QStringLiteral("archive erwartet nichts oder --csv DATEI");
  } else if (command == QLatin1String("export")) {
    request.command = Command::Export;
    for (qsizetype i = 0; i < restBytes.size() && error.isEmpty(); ++i) {
      if (restBytes[i] != "--csv")
        request.inputs << restBytes[i];
      else if (i + 1 < restBytes.size() && !restBytes[i + 1].isEmpty())
        request.csv = restBytes[++i];
      else
        error = QStringLiteral("--csv braucht einen Dateinamen");
    }
    if (error.isEmpty() && (request.inputs.isEmpty() || request.csv.isEmpty()))
      error = QStringLiteral("export erwartet DATEI.pda... --csv DATEI");
  } else if (command == QLatin1String("erase")) {
    request.command = Command::Erase;
    if (rest != QStringList{QStringLiteral("--yes")})
      error = QStringLiteral("erase löscht den Flash des Loggers; zur Bestätigung --yes angeben");
  } else {
    error = QStringLiteral("unbekannter Befehl %1").arg(command);
  }
  if (!error.isEmpty()) return {std::nullopt, error};
  return {request, {}};
}

}  // namespace velmar::cli
