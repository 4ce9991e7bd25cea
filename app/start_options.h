#pragma once
// What the command line asks of a start:
//
//   velmar [--working-directory DIR | --desktop] [FILE.pda]
//
// The working directory is where velmar.ini, protok.txt and Flash.tmp live:
// the directory the program was started from, the one given, or with
// --desktop (what the desktop entry uses) ~/Velmar, created on first use.
// A FILE is loaded at start as "DateiLaden" would load it.

#include <QString>
#include <QStringList>

namespace velmar {

struct StartOptions {
  QString workingDirectory;
  QString dataFile;  // empty: none
  QString error;     // not empty: the command line was wrong, or the directory cannot be had
};

StartOptions parseStartOptions(const QStringList& arguments, const QString& currentDirectory,
                               const QString& homeDirectory);

}  // namespace velmar
