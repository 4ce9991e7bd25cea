#include "app/port_field.h"

#include <QKeyEvent>

namespace velmar {

PortField::PortField(const QStringList& ports, QWidget* parent) : QComboBox(parent), ports_(ports) {
  setEditable(true);
  addItems(ports);
  setMinimumContentsLength(40);
}

QString PortField::port() const {
  // A line from the list is the path and what describes it; the path is wanted.
  const QString text = currentText().trimmed();
  return ports_.contains(text) ? text.section(QLatin1Char(' '), 0, 0) : text;
}

void PortField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit submitted();
    return;
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace velmar
