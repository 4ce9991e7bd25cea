/*
 * Builds the "Messgröße" dialog: one grid row per entry of Fields, each with a label, an edit and
 * a red message label, then a preview line and OK/Cancel. Every edit change runs check, which
 * reads the rule and the quantity from the current texts, shows each error beside the field whose
 * key it names, updates the preview and enables OK only when both read. quantity() and rule() read
 * the fields again when called, so they stay in step with what check showed. fields_ and messages_
 * share the keys taken from Fields.
 */
#include "app/quantity_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QVBoxLayout>

#include <tuple>

namespace velmar {

namespace {
// key is both the text map key and the edit's object name; an & in label marks the mnemonic
// letter.
struct Field {
  const char* key;
  const char* label;
};
// The order here is the row order. Every key must be present in the map built in the constructor,
// since values.at throws std::out_of_range on a missing key.
constexpr Field Fields[] = {
    {"name", "&Name:"},
    {"einheit", "&Einheit:"},
    {"roh1", "Rohwert &1:"},
    {"wert1", "ist &Wert:"},
    {"roh2", "Rohwert &2:"},
    {"wert2", "ist W&ert:"},
    {"nachkomma", "Na&chkommastellen:"},
    {"untergrenze", "&Untergrenze:"},
    {"obergrenze", "&Obergrenze:"},
    {AlarmDelayKey, "Alarm&verzögerung (s):"},
    {AlarmDeadBandKey, "&Hysterese:"},
};
}  // namespace

QuantityDialog::QuantityDialog(const std::optional<Quantity>& current, const LimitRule& rule, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Messgröße"));
  // With no current quantity, the fields start from a default-constructed Quantity's texts.
  std::map<QString, QString> values = quantityTexts(current.value_or(Quantity{}));
  // std::tie writes the two texts from limitRuleTexts into the map, creating both alarm entries
  // before the loop looks them up.
  std::tie(values[QLatin1String(AlarmDelayKey)], values[QLatin1String(AlarmDeadBandKey)]) = limitRuleTexts(rule);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const Field& field : Fields) {
    const QString key = QLatin1String(field.key);
    // The edit has no parent yet; it becomes the dialog's child once the grid is installed in the
    // dialog's layout.
    auto* edit = new QLineEdit(values.at(key));
    // Naming the edit by its key lets it be found with findChild by that key.
    edit->setObjectName(key);
    auto* label = new QLabel(QString::fromUtf8(field.label));
    // The buddy makes the label's mnemonic move focus to this edit.
    label->setBuddy(edit);
    auto* message = new QLabel;
    message->setStyleSheet(QStringLiteral("color: #b00000"));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(message, row, 2);
    fields_[key] = edit;
    messages_[key] = message;
    // check runs on every keystroke, so messages, preview and OK follow the typing.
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
  // Sets the messages, preview and OK state for the starting texts before anything is typed.
  check();
}

std::map<QString, QString> QuantityDialog::texts() const {
  std::map<QString, QString> texts;
  for (const auto& [key, edit] : fields_) texts[key] = edit->text();
  return texts;
}

std::optional<Quantity> QuantityDialog::quantity() const {
  auto read = quantityFromTexts(texts());
  // The error text is dropped here; check is what shows it.
  if (std::holds_alternative<QuantityError>(read)) return std::nullopt;
  return std::get<Quantity>(read);
}

std::variant<LimitRule, QuantityError> QuantityDialog::readRule() const {
  return limitRuleFromTexts(fields_.at(QLatin1String(AlarmDelayKey))->text(),
                            fields_.at(QLatin1String(AlarmDeadBandKey))->text());
}

std::optional<LimitRule> QuantityDialog::rule() const {
  const auto read = readRule();
  if (std::holds_alternative<QuantityError>(read)) return std::nullopt;
  return std::get<LimitRule>(read);
}

void QuantityDialog::check() {
  // Clearing all messages first removes those left from fields that now read.
  for (const auto& [key, message] : messages_) message->clear();
  const auto rule = readRule();
  // The rule's error is set before the quantity's, so when both name the same field the quantity's
  // text is the one shown.
  if (const auto* error = std::get_if<QuantityError>(&rule)) messages_.at(error->key)->setText(error->text);
  const auto read = quantityFromTexts(texts());
  if (const auto* error = std::get_if<QuantityError>(&read)) {
    messages_.at(error->key)->setText(error->text);
    preview_->setText(QStringLiteral("Vorschau: –"));
    // A quantity that does not read disables OK whatever the rule says.
    ok_->setEnabled(false);
    return;
  }
  const Quantity& quantity = std::get<Quantity>(read);
  // The preview shows the two ends of the raw range through withUnit, so a wrong scale or unit is
  // visible before OK.
  preview_->setText(QStringLiteral("Vorschau: Rohwert 0 ist %1, Rohwert 127 ist %2")
                        .arg(quantity.withUnit(0), quantity.withUnit(127)));
  // The quantity reads here, so OK depends on the rule alone.
  ok_->setEnabled(std::holds_alternative<LimitRule>(rule));
}

}  // namespace velmar
