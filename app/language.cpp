/*
 * Makes German the default locale and installs Qt's own German translations for qtbase and
 * qtserialport from Qt's translations directory.
 */
#include "app/language.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmar {

void speakGerman(QCoreApplication& app) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* module : {"qtbase", "qtserialport"}) {
    // When a module's German file cannot be loaded, its translator is deleted and that module's
    // texts stay untranslated.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German), QLatin1String(module), QStringLiteral("_"), translations))
      QCoreApplication::installTranslator(translator);
    else
      delete translator;
  }
}

}  // namespace velmar
