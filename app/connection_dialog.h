#pragma once
// "Anschluss…": the port and the line speed of the link, with "Prüfen" to
// ask whether a logger answers there before the link is switched to it.
// Return in the port field takes the port, as OK does.

#include <QDialog>

#include <cstdint>
#include <optional>

#include "app/user_prompts.h"

class QComboBox;
class QLabel;

namespace velmar {

class PortField;

class ConnectionDialog : public QDialog {
  Q_OBJECT

 public:
  ConnectionDialog(const QStringList& ports, const QString& port, std::int32_t baudRate, QWidget* parent = nullptr);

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
  QLabel* result_;
};

}  // namespace velmar
