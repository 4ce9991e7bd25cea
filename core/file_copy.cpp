#include "core/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QRandomGenerator>

#include "core/name_bytes.h"
#include "core/regular_file.h"
#include "core/system_error.h"
#include "core/unique_fd.h"

namespace velmar {

namespace {

// The temporary file beside the target, removed unless it was renamed.
class TemporaryFile {
 public:
  // A short name of its own, so that a target name of any legal length works.
  explicit TemporaryFile(const QByteArray& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = folder + "/.velmar-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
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
void syncDirectory(const QByteArray& directory) {
  const UniqueFd fd(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

std::optional<QString> writeAtomically(const QByteArray& target, const std::function<bool(QIODevice&)>& produce) {
  if (target.isEmpty()) return systemErrorText(ENOENT);
  // Links are followed to the end, so the file they name gets the new
  // content and they stay links. Only a regular file is replaced: a device,
  // a FIFO, a socket or a folder stays as it is.
  const PathTarget final = finalTarget(target);
  if (final.refused) return final.refused;
  const QByteArray& finalPath = final.path;
  const QByteArray folder = folderOf(finalPath);

  TemporaryFile temporary(folder);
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
  syncDirectory(folder);
  return std::nullopt;
}

std::optional<QString> writeAtomically(const QString& target, const std::function<bool(QIODevice&)>& produce) {
  return writeAtomically(bytesOfName(target), produce);
}

std::optional<QString> writeFileAtomically(const QByteArray& target, const char* data, qint64 size) {
  return writeAtomically(target, [&](QIODevice& out) { return out.write(data, size) == size; });
}

std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size) {
  return writeFileAtomically(bytesOfName(target), data, size);
}

std::optional<FileError> copyFileAtomically(const QString& source, const QString& target,
                                            const std::function<bool(qint64 done, qint64 total)>& progress) {
  // Never a FIFO (it would block) or a device (/dev/zero never ends).
  ReadableFile in = openRegularFile(bytesOfName(source));
  if (in.error) return FileError{source, *in.error};
  std::optional<QString> readError;
  const auto writeError = writeAtomically(target, [&](QIODevice& out) {
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    ssize_t count;
    qint64 done = 0;
    while ((count = ::read(in.fd.get(), chunk.data(), std::size_t(chunk.size()))) != 0) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        readError = systemErrorText(errno);
        return false;
      }
      if (out.write(chunk.constData(), count) != count) return false;
      done += count;
      if (progress && !progress(done, in.size)) return false;
    }
    return true;
  });
  if (readError) return FileError{source, *readError};
  if (writeError) return FileError{target, *writeError};
  return std::nullopt;
}

}  // namespace velmar
