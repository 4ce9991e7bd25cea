#include "link/platform_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>

#include "core/system_error.h"

namespace velmar {

namespace {

// The program that holds the device's lock, as "velmar-cli -C /srv/k3
// monitor (PID 1234)", from /proc/locks, which every user may read: the
// monitor runs as a service of its own user, whose open files a desktop
// user cannot list.
std::optional<QString> lockHolder(const QString& path) {
  struct stat device {};
  if (::stat(QFile::encodeName(path).constData(), &device) != 0) return std::nullopt;
  const QByteArray inode = QByteArray::number(major(device.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(minor(device.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(qulonglong(device.st_ino));
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return std::nullopt;
  // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"; a waiter's line has "->" in it.
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != inode) continue;
    const QByteArray pid = fields[4];
    if (pid.toLongLong() == ::getpid()) return std::nullopt;  // another port of this very program
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
    if (!cmdline.open(QIODevice::ReadOnly)) return QStringLiteral("PID %1").arg(QString::fromLatin1(pid));
    QList<QByteArray> words = cmdline.readAll().split('\0');
    while (!words.isEmpty() && words.back().isEmpty()) words.removeLast();
    if (!words.isEmpty()) words.front() = QFile::encodeName(QFileInfo(QFile::decodeName(words.front())).fileName());
    QString program = QString::fromLocal8Bit(words.join(' '));
    if (program.size() > 60) program = program.left(59) + u'…';
    return QStringLiteral("%1 (PID %2)").arg(program, QString::fromLatin1(pid));
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> PlatformDevice::open(const QString& path) {
  UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return systemErrorText(errno);
  if (!::isatty(fd.get())) return QStringLiteral("Kein serielles Gerät");
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return systemErrorText(errno);
    const std::optional<QString> holder = lockHolder(path);
    if (!holder) return QStringLiteral("Wird bereits von einem anderen Programm benutzt");
    // The window and an unattended monitor cannot share a logger.
    if (holder->startsWith(QLatin1String("velmar-cli ")) && holder->contains(QLatin1String(" monitor")))
      return QStringLiteral(
                 "Die Überwachung hält ihn: %1. Fenster und Überwachung können ihn nicht teilen; erst sie "
                 "beenden (systemctl stop velmar-monitor@…)")
          .arg(*holder);
    return QStringLiteral("Wird bereits von einem anderen Programm benutzt: %1").arg(*holder);
  }
  fd_ = std::move(fd);
  return std::nullopt;
}

int PlatformDevice::bytesUnsent() const {
  int count = 0;
#ifdef TIOCOUTQ
  if (::ioctl(fd_.get(), TIOCOUTQ, &count) != 0) count = 0;
#endif
  return count;
}

bool PlatformDevice::bytesWaiting() const {
  int count = 0;
  return ::ioctl(fd_.get(), FIONREAD, &count) == 0 && count > 0;
}

}  // namespace velmar
