/*
 * Reads, checks, formats and writes a measured quantity: a name, a unit and a linear scale from
 * raw values through two raw/value points. It also holds decimals and optional lower and upper
 * limits. readQuantity() collects the keys present in the section and passes them to
 * quantityFromTexts(), which gives either a checked Quantity or the first error with its key.
 * putQuantity() and writeQuantity() turn a Quantity back into texts that read back to the same
 * values. The text helpers write numbers with a decimal comma.
 */
#include "core/quantity.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

#include "core/ini_file.h"

namespace velmar {

namespace {
// This order drives both which keys are read and the order in which they are set.
constexpr const char* QuantityKeys[] = {"name",  "einheit",   "roh1",        "wert1",     "roh2",
                                        "wert2", "nachkomma", "untergrenze", "obergrenze"};
}  // namespace

std::optional<double> parseDecimal(const QString& text) {
  QString plain = text.trimmed();
  // "1,5" and "1.5" both read as 1,5.
  plain.replace(u',', u'.');
  bool ok = false;
  const double value = plain.toDouble(&ok);
  // A text that converts to infinity or to not-a-number is refused like one that is no number.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString Quantity::numberInUnit(double value) const {
  // With 1 decimal the threshold is 0,05, so -0,04 prints "0,0" and not "-0,0".
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;  // no "-0,0"
  return QString::number(value, 'f', decimals).replace(u'.', u',');
}

QString Quantity::inUnit(double value) const {
  return unit.isEmpty() ? numberInUnit(value) : numberInUnit(value) + u' ' + unit;
}

QString Quantity::title() const {
  const QString shown = name.isEmpty() ? QStringLiteral("Wert") : name;
  // For example "Temperatur [°C]", or "Wert" alone with no name and no unit.
  return unit.isEmpty() ? shown : QStringLiteral("%1 [%2]").arg(shown, unit);
}

QString Quantity::limitsText() const {
  QStringList limits;
  if (lower) limits << QStringLiteral("Untergrenze %1").arg(inUnit(*lower));
  if (upper) limits << QStringLiteral("Obergrenze %1").arg(inUnit(*upper));
  // Empty when there are no limits.
  return limits.join(QStringLiteral(", "));
}

std::variant<Quantity, QuantityError> quantityFromTexts(const std::map<QString, QString>& texts) {
  Quantity quantity;
  const auto text = [&](const char* key) {
    const auto found = texts.find(QLatin1String(key));
    // A missing key reads the same as an empty one.
    return found == texts.end() ? QString() : found->second.trimmed();
  };
  quantity.name = text("name");
  quantity.unit = text("einheit");
  std::optional<QuantityError> error;
  const auto number = [&](const char* key) -> std::optional<double> {
    const QString given = text(key);
    if (given.isEmpty()) return std::nullopt;
    const auto value = parseDecimal(given);
    // Every number is still read, but only the first bad one is kept as the error.
    if (!value && !error)
      error = QuantityError{QLatin1String(key), QStringLiteral("%1 ist keine Zahl: %2").arg(QLatin1String(key), given)};
    return value;
  };
  // An empty key keeps the default that Quantity starts with.
  quantity.raw1 = number("roh1").value_or(quantity.raw1);
  quantity.value1 = number("wert1").value_or(quantity.value1);
  quantity.raw2 = number("roh2").value_or(quantity.raw2);
  quantity.value2 = number("wert2").value_or(quantity.value2);
  // Read as a double so that 2,5 can be refused below rather than cut to 2.
  const double decimals = number("nachkomma").value_or(quantity.decimals);
  // An empty limit is no limit.
  quantity.lower = number("untergrenze");
  quantity.upper = number("obergrenze");
  if (error) return *error;
  // Equal raw points would divide by zero in the slope.
  if (quantity.raw1 == quantity.raw2)
    return QuantityError{QStringLiteral("roh2"), QStringLiteral("roh1 und roh2 müssen verschieden sein")};
  if (decimals < 0 || decimals > 6 || decimals != std::floor(decimals))
    return QuantityError{QStringLiteral("nachkomma"),
                         QStringLiteral("nachkomma muss eine ganze Zahl von 0 bis 6 sein")};
  quantity.decimals = int(decimals);
  // A scale that overflows would print "inf" and draw nothing: every raw
  // value 0..127 must have a finite value, and every limit a finite raw value.
  const double slope = (quantity.value2 - quantity.value1) / (quantity.raw2 - quantity.raw1);
  // On a linear scale, finite values at raw 0 and 127 mean every value between them is finite.
  if (!std::isfinite(slope) || !std::isfinite(quantity.valueOf(0)) || !std::isfinite(quantity.valueOf(127)))
    return QuantityError{QStringLiteral("wert2"),
                         QStringLiteral("roh1, wert1, roh2 und wert2 ergeben für die Rohwerte 0 bis 127 keine "
                                        "endlichen Werte")};
  // Equal limits are allowed.
  if (quantity.lower && quantity.upper && *quantity.lower > *quantity.upper)
    return QuantityError{QStringLiteral("untergrenze"), QStringLiteral("untergrenze liegt über obergrenze")};
  for (const auto& [key, limit] : {std::pair{"untergrenze", quantity.lower}, std::pair{"obergrenze", quantity.upper}}) {
    if (limit && !std::isfinite(quantity.rawOf(*limit)))
      return QuantityError{QLatin1String(key),
                           QStringLiteral("%1 lässt sich auf dieser Skala nicht darstellen").arg(QLatin1String(key))};
  }
  return quantity;
}

QuantitySetting readQuantity(const IniFile& settings) {
  const QString none = QStringLiteral("\x01");  // no value can be this: tells a missing key
  std::map<QString, QString> texts;
  for (const char* key : QuantityKeys) {
    const QString value = settings.readString(QuantitySection, key, none);
    // A key that is present but empty is kept as empty, so it still makes a Quantity with that
    // field at its default.
    if (value != none) texts[QLatin1String(key)] = value;
  }
  // A section without any of the keys means no quantity and no error.
  if (texts.empty()) return {};
  auto read = quantityFromTexts(texts);
  if (auto* error = std::get_if<QuantityError>(&read)) return {std::nullopt, error->text};
  return {std::get<Quantity>(read), {}};
}

std::map<QString, QString> quantityTexts(const Quantity& quantity) {
  const auto number = [](double value) { return QString::number(value, 'g', 12).replace(u'.', u','); };
  // A missing limit is written as an empty value, which reads back as no limit.
  const auto limit = [&](const std::optional<double>& value) { return value ? number(*value) : QString(); };
  return {
      {QStringLiteral("name"), quantity.name},
      {QStringLiteral("einheit"), quantity.unit},
      {QStringLiteral("roh1"), number(quantity.raw1)},
      {QStringLiteral("wert1"), number(quantity.value1)},
      {QStringLiteral("roh2"), number(quantity.raw2)},
      {QStringLiteral("wert2"), number(quantity.value2)},
      {QStringLiteral("nachkomma"), QString::number(quantity.decimals)},
      {QStringLiteral("untergrenze"), limit(quantity.lower)},
      {QStringLiteral("obergrenze"), limit(quantity.upper)},
  };
}

void putQuantity(IniFile& settings, const Quantity& quantity) {
  // quantityTexts holds every key of QuantityKeys, so at() below finds each one.
  const std::map<QString, QString> texts = quantityTexts(quantity);
  // In the order people read them: name and unit first, the limits last.
  for (const char* key : QuantityKeys) settings.setString(QuantitySection, key, texts.at(QLatin1String(key)));
}

bool writeQuantity(const QString& settingsPath, const Quantity& quantity) {
  // The file is read afresh, so other sections and lines written since are kept; save() reports a
  // failure as false.
  IniFile settings(settingsPath);
  putQuantity(settings, quantity);
  return settings.save();
}

QString valueText(const std::optional<Quantity>& quantity, double raw) {
  // Without a quantity the raw number is printed in German form, whole numbers without decimals:
  // 12 gives "12" and 12.5 gives "12,5".
  return quantity ? quantity->withUnit(raw) : QLocale(QLocale::German).toString(raw, 'f', raw == int(raw) ? 0 : 1);
}

}  // namespace velmar
