#pragma once
// Everything the main window asks of the user or tells the user, in one
// place, so that tests can stand in for the person at the desk.

#include <QDialog>
#include <QFileDialog>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmar {

// What the user chose in the start-up box.
enum class StartupChoice {
  Quit,           // OK, Return or Escape as the box opens: the program ends
  Connected,      // "Verbinden" opened the port in the field
  WithoutLogger,  // "Ohne Logger": the window, to look at files
};

// Tries to open the port named; nothing on success, else why not.
using PortAttempt = std::function<std::optional<QString>(const QString& port)>;
// "Prüfen": asks whether a logger answers on the port named; `done` hears
// what to tell, later.
using PortCheck = std::function<void(const QString& port, std::function<void(const QString& result)> done)>;

struct UserPrompts {
  // Modal: the port could not be opened. It offers the ports found and
  // tries the one in its field until one opens or the user gives up.
  std::function<StartupChoice(const QString& text, const QString& details, const QStringList& ports,
                              const PortAttempt& tryPort, const PortCheck& checkPort)>
      startupError;
  // Non-modal: never blocks the tick that raises it.
  std::function<void(const QString& title, const QString& text)> warning;
  std::function<void(const QString& title, const QString& text)> information;
  // Non-modal too: tells `text` and offers `action`, which runs `act` when the user takes it.
  std::function<void(const QString& title, const QString& text, const QString& action, std::function<void()> act)>
      offer;
  // Runs a prepared file dialog; the chosen file, or nothing when cancelled.
  std::function<std::optional<QString>(QFileDialog& dialog)> chooseFile;
  // Lets the user pick and set up a printer; false when cancelled.
  std::function<bool(QPrinter& printer)> choosePrinter;
  // "FlashLoeschen" erases the logger's memory for good: true when the user
  // confirms, "Abbrechen" being the default.
  std::function<bool()> confirmErase;
  // The window is closed while a series of measurements records: true when
  // the user confirms, "Abbrechen" being the default.
  std::function<bool()> confirmQuitSeries;
  // Runs the prepared "Messgröße" dialog; true when the user confirmed it.
  std::function<bool(QDialog& dialog)> runDialog;

  static UserPrompts interactive();
};

// "…/Flash.pda konnte nicht gespeichert werden: Kein Speicherplatz": a
// file that could not be `failed` ("gelesen", "geschrieben", …), and why.
void warnFileFailed(const UserPrompts& prompts, const QString& title, const QString& path, const QString& failed,
                    const QString& reason);
// A file too large for the memory left, and what follows (`consequence`).
void warnOutOfMemory(const UserPrompts& prompts, const QString& title, const QString& path, const QString& consequence);

// `text` cut in the middle to at most about 200 characters, so that a
// message box built from it appears at once, whatever the settings hold.
QString elidedForMessage(const QString& text);

}  // namespace velmar
