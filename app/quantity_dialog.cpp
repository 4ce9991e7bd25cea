#include "app/quantity_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QVBoxLayout>

namespace velmar {

namespace {
struct FieldSpec {
  const char* key;
  const char* label;
};
constexpr FieldSpec Fields[] = {
    {"name", "&Name:"},
    {"einheit", "&Einheit:"},
    {"roh1", "Rohwert &1:"},
    {"wert1", "ist &Wert:"},
    {"roh2", "Rohwert &2:"},
    {"wert2", "ist W&ert:"},
    {"nachkomma", "Na&chkommastellen:"},
    {"untergrenze", "&Untergrenze:"},
    {"obergrenze", "&Obergrenze:"},
};

QString text(double value) { return QString::number(value, 'g', 12).replace(u'.', u','); }
}  // namespace

QuantityDialog::QuantityDialog(const std::optional<Quantity>& current, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Messgröße"));
  const Quantity shown = current.value_or(Quantity{});
  const std::map<QString, QString> values = {
      {"name", shown.name},
      {"einheit", shown.unit},
      {"roh1", text(shown.raw1)},
      {"wert1", text(shown.value1)},
      {"roh2", text(shown.raw2)},
      {"wert2", text(shown.value2)},
      {"nachkomma", QString::number(shown.decimals)},
      {"untergrenze", shown.lower ? text(*shown.lower) : QString()},
      {"obergrenze", shown.upper ? text(*shown.upper) : QString()},
  };
  auto* grid = new QGridLayout;
  int row = 0;
  for (const FieldSpec& spec : Fields) {
    auto* edit = new QLineEdit(values.at(QLatin1String(spec.key)));
    edit->setObjectName(QLatin1String(spec.key));
    auto* label = new QLabel(QString::fromUtf8(spec.label));
    label->setBuddy(edit);
    auto* message = new QLabel;
    message->setStyleSheet(QStringLiteral("color: #b00000"));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(message, row, 2);
    fields_[QLatin1String(spec.key)] = edit;
    messages_[QLatin1String(spec.key)] = message;
    connect(edit, &QLineEdit::textChanged, this, &QuantityDialog::check);
    ++row;
  }
  preview_ = new QLabel;
  preview_->setObjectName(QStringLiteral("Vorschau"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Was die Rohwerte 0 bis 127 des Loggers bedeuten:")));
  layout->addLayout(grid);
  layout->addWidget(preview_);
  layout->addWidget(buttons);
  check();
}

std::optional<Quantity> QuantityDialog::quantity() const {
  std::map<QString, QString> texts;
  for (const auto& [key, edit] : fields_) texts[key] = edit->text();
  auto read = quantityFromTexts(texts);
  if (std::holds_alternative<QuantityError>(read)) return std::nullopt;
  return std::get<Quantity>(read);
}

void QuantityDialog::check() {
  for (const auto& [key, message] : messages_) message->clear();
  std::map<QString, QString> texts;
  for (const auto& [key, edit] : fields_) texts[key] = edit->text();
  const auto read = quantityFromTexts(texts);
  if (const auto* error = std::get_if<QuantityError>(&read)) {
    messages_.at(error->key)->setText(error->text);
    preview_->setText(QStringLiteral("Vorschau: –"));
    ok_->setEnabled(false);
    return;
  }
  const Quantity& quantity = std::get<Quantity>(read);
  preview_->setText(QStringLiteral("Vorschau: Rohwert 0 ist %1, Rohwert 127 ist %2")
                        .arg(quantity.withUnit(0), quantity.withUnit(127)));
  ok_->setEnabled(true);
}

}  // namespace velmar
