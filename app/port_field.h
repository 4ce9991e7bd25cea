#pragma once
// The port field of the start-up box and of "Anschluss…": the ports found,
// each with its description and USB ids, and any path typed. Return and
// Enter submit it. They are caught on the combo box itself, where the
// keyboard delivers them: the box hands them on to its line edit by a
// direct call that no event filter sees, and the dialog would then press
// its default button.

#include <QComboBox>
#include <QStringList>

namespace velmar {

class PortField : public QComboBox {
  Q_OBJECT

 public:
  explicit PortField(const QStringList& ports, QWidget* parent = nullptr);
  // The port in the field: a listed line's path alone, or what was typed.
  QString port() const;

 signals:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList ports_;
};

}  // namespace velmar
