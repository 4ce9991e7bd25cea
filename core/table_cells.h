#pragma once
// Cells of the tables the program writes for other programs: CSV for
// spreadsheets (semicolons, UTF-8) and tab-separated lines for the shell.
// A cell may hold a file name, and a file name may hold anything: a
// separator, a line end, or the start of a spreadsheet formula.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmar {

// A text cell of a CSV file: a name, a note, a title the user chose. One
// that begins with = + - @, a tab or a CR gets a leading apostrophe, so that
// a spreadsheet shows it as text instead of running it as a formula. Then as
// csvValue().
QByteArray csvText(const QString& text);
// A cell the program made from a number, a date or a duration, as UTF-8:
// never prefixed, so that -1,2 stays a number; quoted where it holds the
// separator, a quote or a line end. Bytes of a name that were not UTF-8
// are written as U+FFFD.
QByteArray csvValue(const QString& text);

// A cell of a tab-separated line: backslash, tab, newline and CR as \\, \t,
// \n and \r, so that each row stays one line of as many cells as the header.
QString tabSeparatedCell(const QString& text);
// The cells as one line, each as tabSeparatedCell(), without a line end.
QString tabSeparatedLine(const QStringList& cells);

}  // namespace velmar
