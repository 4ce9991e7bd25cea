#pragma once
#include <QCoreApplication>

namespace velmar {

// The program speaks German, so Qt's own dialogs (files, printing, message
// buttons) and the dates it formats do too, whatever the desktop's language.
// Qt's German texts come with the package qt6-translations-l10n.
void speakGerman(QCoreApplication& app);

}  // namespace velmar
