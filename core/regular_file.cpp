/*
 * Reads and appends only regular files. Links are followed by hand with lstat and readlink. Files
 * are opened non-blocking, so a FIFO or device cannot stall the open, and fstat on the open
 * descriptor then decides whether to keep it. finalTarget serves whyNotWritable and sameFile, and
 * openRegularFileForAppending serves appendWholeRecord. Every failure comes back as German text
 * from systemErrorText.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "core/system_error.h"

namespace velmar {

namespace {

// A longer chain, or a cycle of links, ends with the ELOOP text instead of looping for ever.
constexpr int MaxLinks = 40;  // as the system allows before ELOOP

// Nothing for a regular file. A directory gets its own text, and every other non-regular type gets
// notARegularFileText().
std::optional<QString> refusal(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return QStringLiteral("Das ist ein Verzeichnis");
  if (!S_ISREG(info.st_mode)) return notARegularFileText();
  return std::nullopt;
}

}  // namespace

// "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QString notARegularFileText() {
  return QStringLiteral("Das ist keine gewöhnliche Datei, sondern ein Gerät, eine FIFO oder ein Socket");
}

PathTarget finalTarget(const QByteArray& path) {
  PathTarget target{path, false, std::nullopt};
  for (int hop = 0; hop < MaxLinks; ++hop) {
    struct stat info {};
    // A missing name is not refused: exists stays false and path is where a new file would go. Any
    // other lstat error refuses.
    if (::lstat(target.path.constData(), &info) != 0) {
      if (errno != ENOENT) target.refused = systemErrorText(errno);
      return target;
    }
    if (!S_ISLNK(info.st_mode)) {
      target.exists = true;
      target.refused = refusal(info);
      return target;
    }
    // readlink writes no terminator, so the buffer is cut to the length it returns.
    QByteArray link(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(target.path.constData(), link.data(), std::size_t(link.size()));
    if (length < 0) {
      target.refused = systemErrorText(errno);
      return target;
    }
    link.truncate(length);
    // A relative link is relative to the folder that holds it.
    target.path = link.startsWith('/') ? link : folderOf(target.path) + '/' + link;
  }
  // Every hop found another link.
  target.refused = systemErrorText(ELOOP);
  return target;
}

ReadableFile openRegularFile(const QByteArray& path) {
  ReadableFile file;
  // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
  file.fd.reset(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.fd.valid()) {
    // Only ENOENT counts as missing, so a caller can tell a new path from one that cannot be
    // opened.
    file.missing = errno == ENOENT;
    file.error = systemErrorText(errno);
    return file;
  }
  struct stat info {};
  if (::fstat(file.fd.get(), &info) != 0) {
    file.error = systemErrorText(errno);
  } else if ((file.error = refusal(info))) {
  } else {
    // Now known to be regular: the size is noted and O_NONBLOCK is cleared again, so that later
    // reads wait as usual.
    file.size = qint64(info.st_size);
    ::fcntl(file.fd.get(), F_SETFL, ::fcntl(file.fd.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
  }
  // Closing here means a refused or unreadable file never comes back with a valid descriptor.
  file.fd.reset();
  return file;
}

std::optional<QString> readWhole(ReadableFile& file, QByteArray& bytes, const std::stop_token& stop) {
  // 4 << 20 is 4194304 bytes a read, and the stop is checked before each one.
  constexpr qsizetype Piece = 4 << 20;  // milliseconds, even into memory never touched before
  // Sized from fstat, so a file that grew since it was opened is read only up to that size.
  bytes.resize(qsizetype(file.size));
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    if (stop.stop_requested()) return QStringLiteral("abgebrochen");
    const ssize_t n = ::read(file.fd.get(), bytes.data() + filled, std::size_t(std::min(bytes.size() - filled, Piece)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemErrorText(errno);
    if (n == 0) break;  // shorter by now
    filled += n;
  }
  bytes.truncate(filled);
  return std::nullopt;
}

// Example: a 30-byte record that gets only 12 bytes written returns an error, and the file is cut
// back to its size before the write. If the file was created here, it is also unlinked.
std::optional<QString> appendWholeRecord(const QByteArray& path, std::string_view record, std::string_view header) {
  AppendableFile file = openRegularFileForAppending(path);
  if (file.error) return file.error;
  struct stat before {};
  ::fstat(file.fd.get(), &before);
  std::string whole;
  if (file.created || before.st_size == 0) whole = header;  // an empty file is new too
  whole += record;
  ssize_t n;
  do n = ::write(file.fd.get(), whole.data(), whole.size());
  while (n < 0 && errno == EINTR);
  const bool written = n == ssize_t(whole.size());
  std::optional<QString> error;
  // A short write sets no errno, so it is reported as a full disk.
  if (!written) error = systemErrorText(n < 0 ? errno : ENOSPC);
  // Half a record would glue the next one onto it: the file is cut back.
  if (!written && n > 0) ::ftruncate(file.fd.get(), before.st_size);
  // An error from close is reported only when the write itself went through.
  if (::close(file.fd.release()) != 0 && !error) error = systemErrorText(errno);
  // A file that could not take its first record is not left behind empty.
  if (!written && file.created) ::unlink(path.constData());
  return error;
}

AppendableFile openRegularFileForAppending(const QByteArray& path) {
  AppendableFile file;
  constexpr int Flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // O_EXCL makes `created` true only when this very call made the file. If the file already
  // exists, the second open takes it without creating.
  file.fd.reset(::open(path.constData(), Flags | O_CREAT | O_EXCL, 0666));
  file.created = file.fd.valid();
  if (!file.created) file.fd.reset(::open(path.constData(), Flags));
  if (!file.fd.valid()) {
    file.error = systemErrorText(errno);
    return file;
  }
  struct stat info {};
  if (::fstat(file.fd.get(), &info) != 0)
    file.error = systemErrorText(errno);
  else
    file.error = refusal(info);
  if (file.error) file.fd.reset();
  return file;
}

std::optional<QString> whyNotWritable(const QByteArray& path) {
  const PathTarget target = finalTarget(path);
  if (target.refused) return target.refused;
  const QByteArray folder = folderOf(target.path);
  struct stat info {};
  if (::stat(folder.constData(), &info) != 0) return systemErrorText(errno);
  if (!S_ISDIR(info.st_mode)) return systemErrorText(ENOTDIR);
  // Writing a new file needs both write and search permission on the folder.
  if (::access(folder.constData(), W_OK | X_OK) != 0) return systemErrorText(errno);
  return std::nullopt;
}

// When both paths exist, device and inode decide. When exactly one exists, the answer is false.
// When neither exists, the folders are resolved with realpath and the last name parts are
// compared.
bool sameFile(const QByteArray& a, const QByteArray& b) {
  const PathTarget first = finalTarget(a), second = finalTarget(b);
  struct stat one {
  }, two{};
  if (first.exists && second.exists && ::stat(first.path.constData(), &one) == 0 &&
      ::stat(second.path.constData(), &two) == 0)
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
  // Neither is there yet: the same name in the same folder.
  if (first.exists != second.exists) return false;
  // realpath allocates the result, which is freed below. A folder that cannot be resolved gives
  // null, and then the paths are not the same.
  char* folderA = ::realpath(folderOf(first.path).constData(), nullptr);
  char* folderB = ::realpath(folderOf(second.path).constData(), nullptr);
  const bool same =
      folderA && folderB && QByteArray(folderA) == QByteArray(folderB) &&
      first.path.mid(first.path.lastIndexOf('/') + 1) == second.path.mid(second.path.lastIndexOf('/') + 1);
  ::free(folderA);
  ::free(folderB);
  return same;
}

}  // namespace velmar
