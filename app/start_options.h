#pragma once
// What the command line asks of a start:
//
//   velmar [--working-directory DIR | --desktop] [FILE.pda]
//   velmar --help | --version
//
// The working directory is where velmar.ini, protok.txt and Flash.tmp live:
// the directory the program was started from, the one given, or with
// --desktop (what the desktop entry uses) ~/Velmar, created on first use.
// A FILE is loaded at start as "DateiLaden" would load it.

#include <QString>
#include <QStringList>

namespace velmar {

struct StartOptions {
  QString text;  // --help or --version: this goes to stdout, and nothing starts
  QString workingDirectory;
  QString dataFile;  // empty: none
  QString error;     // not empty: the command line was wrong, or the directory cannot be had
};

// Needs no QApplication: --help and --version work without a display.
StartOptions parseStartOptions(const QStringList& arguments, const QString& currentDirectory,
                               const QString& homeDirectory);

}  // namespace velmar
