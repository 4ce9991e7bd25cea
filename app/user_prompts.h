#pragma once
// Everything the main window asks of the user or tells the user, in one
// place, so that tests can stand in for the person at the desk.

#include <QFileDialog>
#include <QPrinter>
#include <QString>

#include <functional>
#include <optional>

namespace velmar {

struct UserPrompts {
  // Modal: the port could not be opened; the program ends afterwards.
  std::function<void(const QString& text, const QString& details)> startupError;
  // Non-modal: never blocks the tick that raises it.
  std::function<void(const QString& title, const QString& text)> warning;
  std::function<void(const QString& title, const QString& text)> information;
  // Runs a prepared file dialog; the chosen file, or nothing when cancelled.
  std::function<std::optional<QString>(QFileDialog& dialog)> chooseFile;
  // Lets the user pick and set up a printer; false when cancelled.
  std::function<bool(QPrinter& printer)> choosePrinter;
  // "FlashLoeschen" erases the logger's memory for good: true when the user
  // confirms, "Abbrechen" being the default.
  std::function<bool()> confirmErase;

  static UserPrompts interactive();
};

// `text` cut in the middle to at most about 200 characters, so that a
// message box built from it appears at once, whatever the settings hold.
QString elidedForMessage(const QString& text);

}  // namespace velmar
