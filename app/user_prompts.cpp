#include "app/user_prompts.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmar {

QString elidedForMessage(const QString& text) {
  constexpr qsizetype Head = 140, Tail = 60;
  if (text.size() <= Head + Tail) return text;
  return text.left(Head) + QStringLiteral(" … ") + text.right(Tail);
}

namespace {

// Return inside the port field tries the port; a line edit would otherwise
// pass Return on to the box, whose default button ends the program.
class ReturnTries : public QObject {
 public:
  ReturnTries(QObject* parent, std::function<void()> tryPort) : QObject(parent), tryPort_(std::move(tryPort)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        tryPort_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> tryPort_;
};

// The box that says the port cannot be opened. As the box opens, OK has the
// focus: Return or Escape ends the program, as it always did. Besides, a
// port can be chosen or typed and tried, or the window opened without one.
StartupChoice runStartupBox(const QString& text, const QString& details, const QStringList& ports,
                            const PortAttempt& tryPort) {
  QDialog box;
  box.setWindowTitle(QStringLiteral("Fehler"));
  auto* message = new QLabel(text);
  auto* reason = new QLabel(details);
  reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* field = new QComboBox;
  field->setEditable(true);
  field->addItems(ports);
  field->setMinimumContentsLength(40);
  auto* label = new QLabel(QStringLiteral("&Anschluss:"));
  label->setBuddy(field);
  auto* connectButton = new QPushButton(QStringLiteral("&Verbinden"));
  auto* withoutButton = new QPushButton(QStringLiteral("&Ohne Logger"));
  auto* okButton = new QPushButton(QStringLiteral("OK"));
  connectButton->setAutoDefault(false);
  withoutButton->setAutoDefault(false);
  okButton->setDefault(true);

  StartupChoice choice = StartupChoice::Quit;
  const auto tryField = [&] {
    // A line from the list is the path and what describes it; the path is wanted.
    QString port = field->currentText().trimmed();
    if (ports.contains(port)) port = port.section(QLatin1Char(' '), 0, 0);
    if (const auto why = tryPort(port)) {
      reason->setText(QStringLiteral("Anschluss: %1\nGrund: %2").arg(elidedForMessage(port), elidedForMessage(*why)));
      return;
    }
    choice = StartupChoice::Connected;
    box.accept();
  };
  QObject::connect(connectButton, &QPushButton::clicked, &box, tryField);
  field->lineEdit()->installEventFilter(new ReturnTries(&box, tryField));
  QObject::connect(withoutButton, &QPushButton::clicked, &box, [&] {
    choice = StartupChoice::WithoutLogger;
    box.accept();
  });
  QObject::connect(okButton, &QPushButton::clicked, &box, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(field, 1);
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
  okButton->setFocus();
  box.exec();
  return choice;
}

}  // namespace

UserPrompts UserPrompts::interactive() {
  UserPrompts prompts;
  prompts.startupError = [](const QString& text, const QString& details, const QStringList& ports,
                            const PortAttempt& tryPort) { return runStartupBox(text, details, ports, tryPort); };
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
  prompts.runDialog = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  prompts.choosePrinter = [](QPrinter& printer) {
    QPrintDialog dialog(&printer);
    return dialog.exec() == QDialog::Accepted;
  };
  return prompts;
}

}  // namespace velmar
