#pragma once
// One desktop notification through the session bus's
// org.freedesktop.Notifications. Sent without waiting for an answer: without
// a notification service (or without a session bus) nothing more happens.

#include <QString>

namespace velmar {

void sendDesktopNotice(const QString& summary, const QString& body);

}  // namespace velmar
