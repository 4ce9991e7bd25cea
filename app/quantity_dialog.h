#pragma once
// "Messgröße…": what the logger's raw values mean, and when a series says
// that its value is beyond a limit (the alarm delay and the dead band). It
// previews what raw 0 and 127 become, and refuses what cannot work with a
// message beside the field; OK is offered only for settings that work.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <optional>
#include <variant>

#include "core/limit_watch.h"
#include "core/quantity.h"

namespace velmar {

class QuantityDialog : public QDialog {
  Q_OBJECT
 public:
  QuantityDialog(const std::optional<Quantity>& current, const LimitRule& rule, QWidget* parent = nullptr);
  // The quantity the fields describe, if it works.
  std::optional<Quantity> quantity() const;
  // The alarm delay and dead band, if they work.
  std::optional<LimitRule> rule() const;
  QLineEdit* field(const char* key) const { return fields_.at(key); }

 private:
  void check();
  std::map<QString, QString> texts() const;
  std::variant<LimitRule, QuantityError> readRule() const;

  std::map<QString, QLineEdit*> fields_;
  std::map<QString, QLabel*> messages_;
  QLabel* preview_;
  QPushButton* ok_;
};

}  // namespace velmar
