#include "app/user_prompts.h"

#include <QMessageBox>
#include <QPrintDialog>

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
  prompts.warning = [](const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  };
  prompts.chooseFile = [](QFileDialog& dialog) -> std::optional<QString> {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
  };
  prompts.choosePrinter = [](QPrinter& printer) {
    QPrintDialog dialog(&printer);
    return dialog.exec() == QDialog::Accepted;
  };
  return prompts;
}

}  // namespace velmar
