/*
 * Supplies the Qt dialogs behind UserPrompts and a few helpers that word messages. interactive
 * fills each function member of UserPrompts with a dialog. Warnings, information and offers are
 * non-modal boxes that delete themselves on close, so the call returns at once and several boxes
 * can be open together. The startup box, file and printer choices, other dialogs and the two
 * destructive confirmations run modally through exec and return what the user chose. The message
 * helpers show paths with native separators, and elidedForMessage shortens long texts.
 */
#include "app/user_prompts.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/port_field.h"
#include "core/ini_file.h"

namespace velmar {

// For example, on Windows the path C:/a/Flash.tmp with failed "geschrieben" becomes
// "C:\a\Flash.tmp konnte nicht geschrieben werden: " followed by the reason.
void warnFileFailed(const UserPrompts& prompts, const QString& title, const QString& path, const QString& failed,
                    const QString& reason) {
  prompts.warning(title,
                  QStringLiteral("%1 konnte nicht %2 werden: %3").arg(QDir::toNativeSeparators(path), failed, reason));
}

void warnOutOfMemory(const UserPrompts& prompts, const QString& title, const QString& path,
                     const QString& consequence) {
  prompts.warning(
      title,
      QStringLiteral("Für %1 reicht der freie Speicher nicht; %2").arg(QDir::toNativeSeparators(path), consequence));
}

// For example, a 250-character text keeps its first 140 and last 60 characters around " … ",
// giving 203 characters. Texts of up to 200 characters are returned unchanged.
QString elidedForMessage(const QString& text) {
  constexpr qsizetype Head = 140, Tail = 60;
  if (text.size() <= Head + Tail) return text;
  return text.left(Head) + QStringLiteral(" … ") + text.right(Tail);
}

namespace {

// The box that says the port cannot be opened. As the box opens, OK has the
// focus: Return or Escape ends the program, which has no logger to operate.
// Besides, a port can be chosen or typed and tried, or the window opened
// without one, to look at files.
StartupChoice runStartupBox(const QString& text, const QString& details, const QStringList& ports,
                            const PortAttempt& tryPort, const PortCheck& checkPort) {
  QDialog box;
  box.setWindowTitle(QStringLiteral("Fehler"));
  // These widgets are created without a parent; the layouts installed on box reparent them, so box
  // deletes them when the function returns.
  auto* message = new QLabel(text);
  auto* reason = new QLabel(details);
  reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* field = new PortField(ports);
  auto* label = new QLabel(QStringLiteral("&Anschluss:"));
  label->setBuddy(field);
  auto* connectButton = new QPushButton(QStringLiteral("&Verbinden"));
  auto* checkButton = new QPushButton(QStringLiteral("&Prüfen"));
  auto* withoutButton = new QPushButton(QStringLiteral("&Ohne Logger"));
  auto* okButton = new QPushButton(QStringLiteral("OK"));
  // Return presses the button that has the focus; as the box opens, that is OK.
  for (QPushButton* button : {connectButton, checkButton, withoutButton, okButton}) button->setAutoDefault(true);
  okButton->setDefault(true);

  // Quit unless Verbinden succeeds or Ohne Logger is pressed; OK, Escape and closing the window
  // all reject and leave Quit.
  StartupChoice choice = StartupChoice::Quit;
  const auto tryField = [&] {
    const QString port = field->port();
    // A port the settings file refuses is never tried. On either failure the reason is shown and
    // the box stays open for another attempt.
    std::optional<QString> why = IniFile::refusal(port);  // velmar.ini could not keep it: not tried
    if (!why) why = tryPort(port);
    if (why) {
      reason->setText(QStringLiteral("Anschluss: %1\nGrund: %2").arg(elidedForMessage(port), elidedForMessage(*why)));
      return;
    }
    choice = StartupChoice::Connected;
    box.accept();
  };
  QObject::connect(connectButton, &QPushButton::clicked, &box, tryField);
  // Pressing Return in the field runs the same attempt as Verbinden.
  QObject::connect(field, &PortField::submitted, &box, tryField);
  // "Prüfen": does a logger answer there?
  QObject::connect(checkButton, &QPushButton::clicked, &box, [&] {
    const QString port = field->port();
    reason->setText(QStringLiteral("Anschluss: %1\nwird geprüft…").arg(elidedForMessage(port)));
    // checkPort may answer after the box has closed and its label is gone; the QPointer then turns
    // null and the update is skipped. The port is captured by value for the same reason.
    QPointer<QLabel> shown(reason);
    checkPort(port, [shown, port](const QString& result) {
      if (shown) shown->setText(QStringLiteral("Anschluss: %1\n%2").arg(elidedForMessage(port), result));
    });
  });
  QObject::connect(withoutButton, &QPushButton::clicked, &box, [&] {
    choice = StartupChoice::WithoutLogger;
    box.accept();
  });
  // OK rejects the box, which leaves choice at Quit.
  QObject::connect(okButton, &QPushButton::clicked, &box, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(field, 1);
  row->addWidget(checkButton);
  row->addWidget(connectButton);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(withoutButton);
  buttons->addStretch();
  buttons->addWidget(okButton);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(message);
  layout->addWidget(reason);
  layout->addLayout(row);
  layout->addLayout(buttons);
  // With OK focused and every button autoDefault, Return at first ends the program; once the user
  // tabs to another button, Return presses that one.
  okButton->setFocus();
  box.exec();
  return choice;
}

// A question whose yes cannot be undone: "Abbrechen" is the default, and Escape.
bool confirmDestructive(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& details,
                        const QString& yes) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton);
  if (!details.isEmpty()) box.setInformativeText(details);
  QPushButton* confirm = box.addButton(yes, QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
  // Cancel is both the default and the Escape button, so only a click on the destructive button
  // returns true.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == confirm;
}

}  // namespace

UserPrompts UserPrompts::interactive() {
  UserPrompts prompts;
  prompts.startupError = [](const QString& text, const QString& details, const QStringList& ports,
                            const PortAttempt& tryPort, const PortCheck& checkPort) {
    return runStartupBox(text, details, ports, tryPort, checkPort);
  };
  const auto nonModal = [](QMessageBox::Icon icon) {
    return [icon](const QString& title, const QString& text) {
      // Each call builds a new heap box; WA_DeleteOnClose frees it, so nothing holds on to it.
      auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setModal(false);
      box->show();
    };
  };
  prompts.warning = nonModal(QMessageBox::Warning);
  prompts.information = nonModal(QMessageBox::Information);
  prompts.offer = [](const QString& title, const QString& text, const QString& action, std::function<void()> act) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Close);
    QPushButton* take = box->addButton(action, QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The slot has box as its context, so it dies with the box. act runs only for the action
    // button; Close just dismisses the box.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [take, act = std::move(act)](QAbstractButton* clicked) {
      if (clicked == take) act();
    });
    box->show();
  };
  prompts.chooseFile = [](QFileDialog& dialog) -> std::optional<QString> {
    // A cancelled dialog and an accepted one with no selection both give nullopt; otherwise the
    // first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
  };
  prompts.confirmErase = [] {
    return confirmDestructive(QMessageBox::Warning, QStringLiteral("Flash löschen"),
                              QStringLiteral("Den ganzen Flash-Speicher des Loggers löschen?"),
                              QStringLiteral("Alle Aufzeichnungen im Logger gehen verloren, auch die noch nicht "
                                             "ausgelesenen. Das lässt sich nicht rückgängig machen."),
                              QStringLiteral("&Löschen"));
  };
  prompts.confirmQuitSeries = [] {
    return confirmDestructive(QMessageBox::Question, QStringLiteral("Messreihe"),
                              QStringLiteral("Die Messreihe läuft noch. Beenden?"), {}, QStringLiteral("&Beenden"));
  };
  // True only when the dialog was accepted; a closed or rejected dialog gives false.
  prompts.runDialog = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  prompts.choosePrinter = [](QPrinter& printer) {
    QPrintDialog dialog(&printer);
    return dialog.exec() == QDialog::Accepted;
  };
  return prompts;
}

}  // namespace velmar
