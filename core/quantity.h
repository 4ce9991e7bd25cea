#pragma once
// What the logger's raw values (0..127) mean: a name, a unit, a two-point
// linear scaling (raw roh1 is wert1, raw roh2 is wert2), the decimals shown
// and, each optional, a lower and an upper limit in the unit. Section
// [Messgroesse] of velmar.ini; numbers take a decimal comma or point.
// Without the section, values are shown raw.

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <variant>

namespace velmar {

inline constexpr char QuantitySection[] = "Messgroesse";

struct Quantity {
  QString name;
  QString unit;
  double raw1 = 0, value1 = 0, raw2 = 127, value2 = 127;
  int decimals = 1;
  std::optional<double> lower, upper;

  double valueOf(double raw) const { return value1 + (raw - raw1) * (value2 - value1) / (raw2 - raw1); }
  // Whether a larger raw value is a larger value in the unit; on a falling
  // scale the largest raw value is the smallest.
  bool rising() const { return (value2 - value1) / (raw2 - raw1) > 0; }
  // The raw value a value in the unit stands for; needs wert1 ≠ wert2.
  double rawOf(double value) const { return raw1 + (value - value1) * (raw2 - raw1) / (value2 - value1); }
  // "25,4": the value of a raw one, in German decimals at the set precision.
  QString number(double raw) const { return numberInUnit(valueOf(raw)); }
  // "25,4 °C"
  QString withUnit(double raw) const { return inUnit(valueOf(raw)); }
  // The same for a value already in the unit, such as a limit.
  QString numberInUnit(double value) const;
  QString inUnit(double value) const;
  // "Temperatur [°C]", the title of its column.
  QString title() const;

  // Where a raw value stands against the limits; a value exactly on a limit
  // is inside, also where the scale's arithmetic lands a hair beside it
  // (0.30000000000000004 for 0,3).
  enum class Side { Inside, Below, Above };
  Side sideOf(double raw) const {
    const double value = valueOf(raw);
    const double slack = 1e-9 * std::max({1.0, std::abs(value1), std::abs(value2)});
    if (upper && value > *upper + slack) return Side::Above;
    if (lower && value < *lower - slack) return Side::Below;
    return Side::Inside;
  }
  bool hasLimits() const { return lower || upper; }
  bool operator==(const Quantity&) const = default;
  // "Untergrenze 2,0 °C, Obergrenze 8,0 °C"; empty without limits.
  QString limitsText() const;
};

// A raw value as the user reads it: in the unit where a quantity is set,
// else the raw number, whole or (a mean) with one decimal.
QString valueText(const std::optional<Quantity>& quantity, double raw);

struct QuantitySetting {
  std::optional<Quantity> quantity;  // nothing: raw values
  QString error;                     // not empty: the section is there but cannot work; raw values
};
class IniFile;
QuantitySetting readQuantity(const IniFile& settings);

// The same from the texts of its keys (name, einheit, roh1, wert1, roh2,
// wert2, nachkomma, untergrenze, obergrenze); a key not given or empty keeps
// its default. The error names the key that cannot work.
struct QuantityError {
  QString key;
  QString text;
};
std::variant<Quantity, QuantityError> quantityFromTexts(const std::map<QString, QString>& texts);

// The texts of its keys, as the section holds them (an unset limit is empty).
std::map<QString, QString> quantityTexts(const Quantity& quantity);

// Writes the section through the settings writer: the file keeps its other
// lines and its encoding. False when it cannot be written.
bool writeQuantity(const QString& settingsPath, const Quantity& quantity);
// Sets the section's keys, for the caller's save() beside other values.
void putQuantity(IniFile& settings, const Quantity& quantity);

// A number as people write it here: "25,4" or "25.4".
std::optional<double> parseDecimal(const QString& text);

}  // namespace velmar
