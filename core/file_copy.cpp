#include "core/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "core/system_error.h"
#include "core/unique_fd.h"

namespace velmar {

namespace {

// The temporary file beside the target, removed unless it was renamed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const QByteArray& target) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = target + ".velmar-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
      fd_.reset(::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_.valid() || errno != EEXIST) break;
    }
    if (!fd_.valid()) error_ = errno;
  }
  ~TemporaryFile() {
    if (error_ == 0 && !renamed_) ::unlink(path_.constData());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_.get(); }
  int openError() const { return error_; }  // 0: created
  bool close() { return ::close(fd_.release()) == 0; }
  bool renameTo(const QByteArray& target) {
    renamed_ = ::rename(path_.constData(), target.constData()) == 0;
    return renamed_;
  }

 private:
  QByteArray path_;
  UniqueFd fd_;
  int error_ = 0;
  bool renamed_ = false;
};

// Writes straight to the descriptor: all of it, or an error with its reason
// (a short write on a disk that is nearly full included).
class DescriptorWriter : public QIODevice {
 public:
  explicit DescriptorWriter(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return true; }
  const QString& failure() const { return failure_; }  // empty: no write failed

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    qint64 done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, std::size_t(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = systemErrorText(n < 0 ? errno : ENOSPC);
        return -1;
      }
      done += n;
    }
    return done;
  }

 private:
  int fd_;
  QString failure_;
};

// Makes the rename itself survive a power cut. Done after the new content
// is in place, so it cannot fail the write; some file systems refuse it.
void syncDirectory(const QString& directory) {
  const UniqueFd fd(::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

std::optional<QString> writeAtomically(const QString& target, const std::function<bool(QIODevice&)>& produce) {
  QFileInfo info(target);
  // A link is followed, so the file it names gets the new content.
  if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
  if (info.isDir()) return QStringLiteral("Das Ziel ist ein Verzeichnis");
  const QByteArray finalPath = QFile::encodeName(info.absoluteFilePath());

  TemporaryFile temporary(finalPath);
  if (temporary.openError() != 0) return systemErrorText(temporary.openError());
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  if (::stat(finalPath.constData(), &old) == 0) ::fchmod(temporary.fd(), old.st_mode & 07777);

  {
    DescriptorWriter out(temporary.fd());
    if (!produce(out)) return out.failure().isEmpty() ? QStringLiteral("Schreiben fehlgeschlagen") : out.failure();
  }
  if (::fsync(temporary.fd()) != 0) return systemErrorText(errno);
  if (!temporary.close()) return systemErrorText(errno);
  if (!temporary.renameTo(finalPath)) return systemErrorText(errno);
  syncDirectory(info.absolutePath());
  return std::nullopt;
}

std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size) {
  return writeAtomically(target, [&](QIODevice& out) { return out.write(data, size) == size; });
}

std::optional<FileError> copyFileAtomically(const QString& source, const QString& target,
                                            const std::function<bool(qint64 done, qint64 total)>& progress) {
  if (QFileInfo(source).isDir()) return FileError{source, QStringLiteral("Die Quelle ist ein Verzeichnis")};
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return FileError{source, in.errorString()};
  std::optional<QString> readError;
  const auto writeError = writeAtomically(target, [&](QIODevice& out) {
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    const qint64 total = in.size();
    qint64 count, done = 0;
    while ((count = in.read(chunk.data(), chunk.size())) > 0) {
      if (out.write(chunk.constData(), count) != count) return false;
      done += count;
      if (progress && !progress(done, total)) return false;
    }
    if (count < 0) readError = in.errorString();
    return count == 0;
  });
  if (readError) return FileError{source, *readError};
  if (writeError) return FileError{target, *writeError};
  return std::nullopt;
}

}  // namespace velmar
