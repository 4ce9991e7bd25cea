/*
 * Turns an errno value into a German reason. The common file and device errors map to fixed texts,
 * and related codes share one text, such as EACCES and EPERM. Every other code falls back to
 * strerror.
 */
#include "core/system_error.h"

#include <cerrno>
#include <cstring>

namespace velmar {

QString systemErrorText(int error) {
  switch (error) {
    case ENOENT: return QStringLiteral("Datei oder Gerät nicht vorhanden");
    case EACCES:
    case EPERM: return QStringLiteral("Keine Berechtigung");
    case EBUSY: return QStringLiteral("Gerät wird bereits benutzt");
    case ENODEV:
    case ENXIO: return QStringLiteral("Gerät nicht vorhanden oder nicht angeschlossen");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler");
    case ENOSPC: return QStringLiteral("Kein Speicherplatz mehr auf dem Datenträger");
    case EDQUOT: return QStringLiteral("Speicherkontingent überschritten");
    case EROFS: return QStringLiteral("Dateisystem ist nur lesbar");
    case ENOTDIR: return QStringLiteral("Ein Teil des Pfades ist kein Verzeichnis");
    case EISDIR: return QStringLiteral("Ist ein Verzeichnis");
    case ENAMETOOLONG: return QStringLiteral("Name zu lang");
    case EEXIST: return QStringLiteral("Datei existiert bereits");
    case EMFILE:
    case ENFILE: return QStringLiteral("Zu viele offene Dateien");
    case ENOTTY: return QStringLiteral("Kein serielles Gerät");
    // This text is in the C library's language and is decoded as local 8-bit.
    default: return QString::fromLocal8Bit(std::strerror(error));
  }
}

}  // namespace velmar
