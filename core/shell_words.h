#pragma once
// A command line split into words as a POSIX shell splits it, with nothing
// else a shell does: no variables, no globs, no ~, no redirections, no
// pipes. Blanks (space, tab, newline) separate words; 'single quotes' keep
// everything between them as it is; "double quotes" keep everything as it
// is except that a backslash before \ " $ or ` stands for that character
// and a backslash before a newline joins the lines; outside quotes a
// backslash keeps the next character as it is. So what users paste from a
// shell means the same here, and '$HOME' or * is passed on literally.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmar {

struct ShellWords {
  QStringList words;
  std::optional<QString> error;  // an unterminated quote: the words are then empty
};

ShellWords splitShellWords(QStringView line);

}  // namespace velmar
