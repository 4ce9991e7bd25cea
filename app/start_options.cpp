/*
 * Turns the command line into a StartOptions, using a QCommandLineParser. It returns early with
 * text for --help or --version, or with an error for a bad command line or an unusable directory.
 * Otherwise it returns the working directory and, if one was given, the data file. The checks run
 * in a fixed order: parse errors, version, help, file count, then the exclusive options. So
 * --version wins over --help, and both win over a second file. Relative paths resolve against the
 * currentDirectory passed in, not the process's own, and --desktop builds on the homeDirectory
 * passed in.
 */
#include "app/start_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace velmar {

StartOptions parseStartOptions(const QStringList& arguments, const QString& currentDirectory,
                               const QString& homeDirectory) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Bedient den Velmar-Datenlogger."));
  const QCommandLineOption directory(QStringLiteral("working-directory"),
                                     QStringLiteral("Arbeitet in VERZEICHNIS statt im aktuellen."),
                                     QStringLiteral("VERZEICHNIS"));
  const QCommandLineOption desktop(QStringLiteral("desktop"),
                                   QStringLiteral("Arbeitet in ~/Velmar (für den Start vom Desktop)."));
  // Help and version are plain options, so the parser neither prints nor exits; the caller acts on
  // options.text.
  const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")},
                                QStringLiteral("Zeigt diese Hilfe."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Zeigt die Version."));
  parser.addOption(directory);
  parser.addOption(desktop);
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("DATEI"), QStringLiteral("Protokolldaten (.pda), die geladen werden."),
                               QStringLiteral("[DATEI]"));
  StartOptions options;
  if (!parser.parse(arguments)) {
    options.error = parser.errorText();
    return options;
  }
  if (parser.isSet(version)) {
    // VELMAR_VERSION must expand to a string literal; it is joined to "velmar " at compile time.
    options.text = QStringLiteral("velmar " VELMAR_VERSION "\n");
    return options;
  }
  if (parser.isSet(help)) {
    options.text = QStringLiteral(
        "Aufruf: velmar [--working-directory VERZEICHNIS | --desktop] [DATEI.pda]\n"
        "        velmar --help | --version\n\n"
        "Bedient den Velmar-Datenlogger: Flash auslesen, löschen, Aufzeichnung starten,\n"
        "Uhr stellen, Sofortmessung, RAM lesen; Auslesungen ansehen, speichern, drucken.\n\n"
        "  --working-directory VERZEICHNIS  arbeitet dort (velmar.ini, Flash.tmp, protok.txt, Archiv)\n"
        "  --desktop                        arbeitet in ~/Velmar (so startet das Menü)\n"
        "  DATEI.pda                        lädt diese Datei beim Start\n\n"
        "Mehr in: man velmar\n");
    return options;
  }
  // For example, "velmar a.pda b.pda" yields two positional arguments and this error.
  if (parser.positionalArguments().size() > 1) {
    options.error = QStringLiteral("Nur eine Datei kann geladen werden.");
    return options;
  }
  if (parser.isSet(directory) && parser.isSet(desktop)) {
    options.error = QStringLiteral("--working-directory und --desktop schließen einander aus.");
    return options;
  }
  const QDir current(currentDirectory);
  if (!parser.positionalArguments().isEmpty())
    options.dataFile = QFileInfo(current, parser.positionalArguments().first()).absoluteFilePath();

  QString chosen = currentDirectory;
  if (parser.isSet(directory)) chosen = QFileInfo(current, parser.value(directory)).absoluteFilePath();
  if (parser.isSet(desktop)) {
    chosen = QDir(homeDirectory).filePath(QStringLiteral("Velmar"));
    // mkpath also creates missing parents, and it returns true when the directory already exists.
    if (!QDir().mkpath(chosen)) {
      options.error = QStringLiteral("Das Verzeichnis %1 kann nicht angelegt werden.").arg(chosen);
      return options;
    }
  }
  // Only --desktop creates its directory. A current directory or --working-directory that is
  // missing, or that names a file, ends here with an error.
  if (!QFileInfo(chosen).isDir()) {
    options.error = QStringLiteral("Das Arbeitsverzeichnis %1 gibt es nicht.").arg(chosen);
    return options;
  }
  options.workingDirectory = QDir(chosen).absolutePath();
  return options;
}

}  // namespace velmar
