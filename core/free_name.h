#pragma once
// Files named after a time can meet one of the same name: two read-outs
// within a second, a series started twice within one. The names tried are
// the path itself, then "name_2.suffix", "name_3.suffix", ..., up to a
// bound, so that a folder full of them ends the search with an error.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmar {

constexpr int MostNumberedNames = 1000;

// The path itself for 1, else with "_n" before the suffix of its file name.
QByteArray numberedName(const QByteArray& path, int number);

// Claims the first free name with O_EXCL, so that two programs never take
// the same one: an empty file is made there for the caller to fill.
struct ClaimedName {
  QByteArray path;               // the name claimed, or the one that failed
  std::optional<QString> error;  // why none could be claimed
};
ClaimedName claimFreeName(const QByteArray& path);

}  // namespace velmar
