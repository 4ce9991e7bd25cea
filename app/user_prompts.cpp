#include "app/user_prompts.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>

namespace velmar {

QString elidedForMessage(const QString& text) {
  constexpr qsizetype Head = 140, Tail = 60;
  if (text.size() <= Head + Tail) return text;
  return text.left(Head) + QStringLiteral(" … ") + text.right(Tail);
}

UserPrompts UserPrompts::interactive() {
  UserPrompts prompts;
  prompts.startupError = [](const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Fehler"), text, QMessageBox::Ok);
    box.setInformativeText(details);
    box.exec();
  };
  const auto nonModal = [](QMessageBox::Icon icon) {
    return [icon](const QString& title, const QString& text) {
      auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setModal(false);
      box->show();
    };
  };
  prompts.warning = nonModal(QMessageBox::Warning);
  prompts.information = nonModal(QMessageBox::Information);
  prompts.chooseFile = [](QFileDialog& dialog) -> std::optional<QString> {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
  };
  prompts.confirmErase = [] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Flash löschen"),
                    QStringLiteral("Den ganzen Flash-Speicher des Loggers löschen?"), QMessageBox::NoButton);
    box.setInformativeText(QStringLiteral(
        "Alle Aufzeichnungen im Logger gehen verloren, auch die noch nicht ausgelesenen. Das lässt sich nicht "
        "rückgängig machen."));
    QPushButton* erase = box.addButton(QStringLiteral("&Löschen"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == erase;
  };
  prompts.choosePrinter = [](QPrinter& printer) {
    QPrintDialog dialog(&printer);
    return dialog.exec() == QDialog::Accepted;
  };
  return prompts;
}

}  // namespace velmar
