/*
 * Builds the connection form: a port field, an editable speed list, a logger-name field, a result
 * label for messages, and a check button. OK and Return in the port field both go through accept,
 * which validates before closing and leaves any reason in the result label. The check hands the
 * port to the callback set with setCheck and shows its answer in the same label.
 */
#include "app/connection_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/port_field.h"
#include "core/ini_file.h"

namespace velmar {

namespace {
// These are offered as choices only; the editable box takes any positive whole number.
const QStringList StandardSpeeds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
}

ConnectionDialog::ConnectionDialog(const QStringList& ports, const QString& port, std::int32_t baudRate,
                                   QWidget* parent)
    : QDialog(parent), field_(new PortField(ports)), speed_(new QComboBox), name_(new QLineEdit), result_(new QLabel) {
  setWindowTitle(QStringLiteral("Anschluss"));
  field_->setEditText(port);
  // Editable, so that a speed outside the list can be typed.
  speed_->setEditable(true);
  speed_->addItems(StandardSpeeds);
  speed_->setEditText(QString::number(baudRate));
  result_->setWordWrap(true);
  // Selectable, so that a check's message can be copied.
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* checkButton = new QPushButton(QStringLiteral("&Prüfen"));  // Return on it checks
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  // ActionRole keeps this button from closing the dialog.
  buttons->addButton(checkButton, QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &ConnectionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ConnectionDialog::reject);
  connect(checkButton, &QPushButton::clicked, this, &ConnectionDialog::check);
  // Return in the port field goes through the same checks as OK.
  connect(field_, &PortField::submitted, this, &ConnectionDialog::accept);

  auto* form = new QFormLayout;
  auto* portLabel = new QLabel(QStringLiteral("&Anschluss:"));
  portLabel->setBuddy(field_);
  auto* speedLabel = new QLabel(QStringLiteral("&Geschwindigkeit (Baud):"));
  speedLabel->setBuddy(speed_);
  form->addRow(portLabel, field_);
  form->addRow(speedLabel, speed_);
  auto* nameLabel = new QLabel(QStringLiteral("&Name des Loggers:"));
  nameLabel->setBuddy(name_);
  form->addRow(nameLabel, name_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(result_);
  layout->addWidget(buttons);
  // Focus starts on the port.
  field_->setFocus();
}

QString ConnectionDialog::port() const { return field_->port(); }

void ConnectionDialog::setLoggerName(const QString& name, const QString& defaultName) {
  name_->setText(name);
  // The placeholder shows the default while the field is empty.
  name_->setPlaceholderText(defaultName);
  name_->setToolTip(QStringLiteral("Leer: der Name des Arbeitsverzeichnisses (%1)").arg(defaultName));
}

// Trimmed, so a name made only of spaces counts as empty and the default applies.
QString ConnectionDialog::loggerName() const { return name_->text().trimmed(); }

std::optional<std::int32_t> ConnectionDialog::baudRate() const {
  bool ok = false;
  // Surrounding spaces are ignored, so "9600 " gives 9600, while "abc", "0" or "-1" give nothing.
  const int speed = speed_->currentText().trimmed().toInt(&ok);
  if (!ok || speed <= 0) return std::nullopt;
  return speed;
}

// Each failed check writes its reason into the result label and keeps the dialog open.
void ConnectionDialog::accept() {
  if (port().isEmpty()) {
    result_->setText(QStringLiteral("Bitte einen Anschluss wählen oder eingeben."));
    return;
  }
  if (!baudRate()) {
    result_->setText(QStringLiteral("Die Geschwindigkeit ist keine ganze Zahl über 0."));
    return;
  }
  // The port goes into velmar.ini, where a line end would start lines of its own.
  if (const auto why = IniFile::refusal(port())) {
    // The reason given by refusal is appended to the message.
    result_->setText(QStringLiteral("Dieser Anschluss kann nicht gespeichert werden. %1").arg(*why));
    return;
  }
  // The trimmed name is checked the same way as the port.
  if (const auto why = IniFile::refusal(loggerName())) {
    result_->setText(QStringLiteral("Dieser Name kann nicht gespeichert werden. %1").arg(*why));
    return;
  }
  // The dialog closes with OK only here.
  QDialog::accept();
}

void ConnectionDialog::check() {
  // Without a port or a checker, the button does nothing.
  if (port().isEmpty() || !checkPort_) return;
  result_->setText(QStringLiteral("%1 wird geprüft…").arg(port()));
  // The answer can arrive after the dialog is gone. The QPointer is null by then, and the text is
  // dropped.
  QPointer<QLabel> shown(result_);
  checkPort_(port(), [shown](const QString& result) {
    if (shown) shown->setText(result);
  });
}

}  // namespace velmar
