#include "core/quantity.h"

#include <QStringList>

#include <cmath>

#include "core/ini_file.h"

namespace velmar {

std::optional<double> parseDecimal(const QString& text) {
  QString plain = text.trimmed();
  plain.replace(u',', u'.');
  bool ok = false;
  const double value = plain.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString Quantity::numberInUnit(double value) const {
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;  // no "-0,0"
  return QString::number(value, 'f', decimals).replace(u'.', u',');
}

QString Quantity::inUnit(double value) const {
  return unit.isEmpty() ? numberInUnit(value) : numberInUnit(value) + u' ' + unit;
}

QString Quantity::title() const {
  const QString shown = name.isEmpty() ? QStringLiteral("Wert") : name;
  return unit.isEmpty() ? shown : QStringLiteral("%1 [%2]").arg(shown, unit);
}

QuantitySetting readQuantity(const QString& settingsPath) {
  const IniFile settings(settingsPath);
  const QString none = QStringLiteral("\x01");  // no value can be this: tells a missing key
  const auto read = [&](const char* key) {
    const QString value = settings.readString(QuantitySection, key, none);
    return value == none ? std::optional<QString>() : std::optional<QString>(value);
  };
  const char* keys[] = {"name", "einheit", "roh1", "wert1", "roh2", "wert2", "nachkomma", "untergrenze", "obergrenze"};
  bool present = false;
  for (const char* key : keys) present = present || read(key).has_value();
  if (!present) return {};

  Quantity quantity;
  quantity.name = read("name").value_or(QString());
  quantity.unit = read("einheit").value_or(QString());
  QString error;
  const auto number = [&](const char* key, double& target) {
    const auto text = read(key);
    if (!text || text->trimmed().isEmpty()) return;  // the default stays
    if (const auto value = parseDecimal(*text))
      target = *value;
    else if (error.isEmpty())
      error = QStringLiteral("%1 ist keine Zahl: %2").arg(QLatin1String(key), *text);
  };
  number("roh1", quantity.raw1);
  number("wert1", quantity.value1);
  number("roh2", quantity.raw2);
  number("wert2", quantity.value2);
  double decimals = quantity.decimals;
  number("nachkomma", decimals);
  quantity.decimals = int(decimals);
  for (const auto& [key, limit] :
       {std::pair{"untergrenze", &quantity.lower}, std::pair{"obergrenze", &quantity.upper}}) {
    double value = 0;
    const auto text = read(key);
    if (!text || text->trimmed().isEmpty()) continue;
    const QString before = error;
    number(key, value);
    if (error == before) *limit = value;
  }
  if (error.isEmpty() && quantity.raw1 == quantity.raw2)
    error = QStringLiteral("roh1 und roh2 müssen verschieden sein");
  if (error.isEmpty() && (decimals < 0 || decimals > 6 || decimals != std::floor(decimals)))
    error = QStringLiteral("nachkomma muss eine ganze Zahl von 0 bis 6 sein");
  if (!error.isEmpty()) return {std::nullopt, error};
  return {quantity, {}};
}

}  // namespace velmar
