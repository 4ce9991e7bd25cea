#include "link/platform_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>

#include "core/system_error.h"

namespace velmar {

std::optional<QString> PlatformDevice::open(const QString& path) {
  UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return systemErrorText(errno);
  if (!::isatty(fd.get())) return QStringLiteral("Kein serielles Gerät");
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? QStringLiteral("Wird bereits von einem anderen Programm benutzt")
                                : systemErrorText(errno);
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
