#pragma once
// "Anschluss…": the port and the line speed of the link, with "Prüfen" to
// ask whether a logger answers there before the link is switched to it, and
// the logger's name. Return in the port field takes the port, as OK does.

#include <QDialog>

#include <cstdint>
#include <optional>

#include "app/user_prompts.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace velmar {

class PortField;

class ConnectionDialog : public QDialog {
  Q_OBJECT

 public:
  ConnectionDialog(const QStringList& ports, const QString& port, std::int32_t baudRate, QWidget* parent = nullptr);

  // The logger's name as set, empty for `defaultName` (the working folder's).
  void setLoggerName(const QString& name, const QString& defaultName);
  QString loggerName() const;
  QLineEdit* nameField() const { return name_; }

  QString port() const;
  std::optional<std::int32_t> baudRate() const;  // nothing: not a speed
  PortField* portField() const { return field_; }
  // What "Prüfen" asks; without it the button does nothing.
  void setCheck(PortCheck checkPort) { checkPort_ = std::move(checkPort); }

  void accept() override;  // only with a port and a speed

 private:
  void check();

  PortCheck checkPort_;
  PortField* field_;
  QComboBox* speed_;
  QLineEdit* name_;
  QLabel* result_;
};

}  // namespace velmar
