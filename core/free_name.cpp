/*
 * Finds a file name no one holds: numberedName puts "_n" before the suffix, and claimFreeName
 * tries numbers from 1 upward, creating each with O_EXCL until one succeeds.
 */
#include "core/free_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.h"

namespace velmar {

QByteArray numberedName(const QByteArray& path, int number) {
  if (number <= 1) return path;
  const qsizetype dot = path.lastIndexOf('.');
  // A dot just after the last slash starts a hidden name, so "d/.cfg" numbered 2 becomes
  // "d/.cfg_2".
  const bool hasSuffix = dot > path.lastIndexOf('/') + 1;  // not a hidden file's leading dot
  const QByteArray mark = '_' + QByteArray::number(number);
  return hasSuffix ? path.left(dot) + mark + path.mid(dot) : path + mark;
}

ClaimedName claimFreeName(const QByteArray& path) {
  for (int number = 1; number <= MostNumberedNames; ++number) {
    const QByteArray name = numberedName(path, number);
    // O_EXCL fails with EEXIST on a taken name, so testing and claiming are one step.
    const int claim = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
      if (errno == EEXIST) continue;
      return {name, systemErrorText(errno)};
    }
    ::close(claim);
    return {name, std::nullopt};
  }
  // Every numbered name up to the bound is taken.
  return {path, systemErrorText(EEXIST)};
}

}  // namespace velmar
