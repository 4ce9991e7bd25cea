#include "app/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace velmar {

void sendDesktopNotice(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // app name, replaces id, icon, summary, body, actions, hints, timeout (-1: the server's)
  notify << QStringLiteral("Velmar") << 0u << QStringLiteral("velmar") << summary << body << QStringList()
         << QVariantMap() << -1;
  bus.send(notify);  // no reply is waited for
}

}  // namespace velmar
