#pragma once
// "Messgröße…": what the logger's raw values mean. It previews what raw 0
// and 127 become, and refuses what cannot work with a message beside the
// field; OK is offered only for a quantity that works.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <optional>

#include "core/quantity.h"

namespace velmar {

class QuantityDialog : public QDialog {
  Q_OBJECT
 public:
  explicit QuantityDialog(const std::optional<Quantity>& current, QWidget* parent = nullptr);
  // The quantity the fields describe, if it works.
  std::optional<Quantity> quantity() const;
  QLineEdit* field(const char* key) const { return fields_.at(key); }

 private:
  void check();
  std::map<QString, QString> texts() const;

  std::map<QString, QLineEdit*> fields_;
  std::map<QString, QLabel*> messages_;
  QLabel* preview_;
  QPushButton* ok_;
};

}  // namespace velmar
