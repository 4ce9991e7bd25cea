#pragma once
// A live value against the limits of its quantity. The value leaving its
// limits begins an excursion; one that lasts the alarm delay is said once,
// and once more when it ends, not at every point. It ends when the value
// is back inside by the dead band: with 8,0 °C as the upper limit and a
// dead band of 0,5, at 7,5 °C or below, so that a value wobbling at a
// limit is one excursion. An excursion shorter than the delay is said not
// at all. A gap (a point without value) changes nothing: an excursion goes
// on across it. A value exactly on a limit, or on the edge of the dead
// band, is inside.
//
// Limits, scale, delay and dead band may change while a series runs: they
// count from the next point on, and a value outside the new limits begins
// an excursion there.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "core/quantity.h"

namespace velmar {

class IniFile;

inline constexpr char AlarmSection[] = "Alarm";
inline constexpr char AlarmDelayKey[] = "verzoegerung";
inline constexpr char AlarmDeadBandKey[] = "hysterese";

// When an excursion is said: [Alarm] verzoegerung= and hysterese=.
struct LimitRule {
  double delaySeconds = 0;  // outside at least this long before it is said
  double deadBand = 0;      // in the unit: how far inside the value must come back
  bool operator==(const LimitRule&) const = default;
};

struct LimitCrossing {
  Quantity::Side side;  // where the value went: Above, Below, or Inside again
  Quantity::Side from;  // where it was
  std::uint8_t raw;     // the value at the point that says it
  QDateTime time;       // that point's time
  // When the value left its limits; after a delay earlier than `time`.
  // Not set: at `time`.
  QDateTime since{};
  const QDateTime& crossedAt() const { return since.isValid() ? since : time; }
};

class LimitWatch {
 public:
  explicit LimitWatch(std::optional<Quantity> quantity = std::nullopt, LimitRule rule = {})
      : quantity_(std::move(quantity)), rule_(rule) {}
  // New settings for the points to come; an excursion under way goes on
  // while the value stays outside. Without limits there is none.
  void change(std::optional<Quantity> quantity, LimitRule rule);
  std::optional<LimitCrossing> take(const QDateTime& time, std::optional<std::uint8_t> raw);
  // Where the excursion under way went (said or not yet), or Inside.
  Quantity::Side side() const { return side_; }

 private:
  bool stillOutside(std::uint8_t raw) const;

  std::optional<Quantity> quantity_;
  LimitRule rule_;
  Quantity::Side side_ = Quantity::Side::Inside;
  Quantity::Side from_ = Quantity::Side::Inside;  // where the value was before this side
  QDateTime start_;                               // when the value left its limits
  QDateTime since_;                               // when it went to this side
  bool said_ = false;                             // this excursion has been said
};

// "Temperatur über 8,0 °C: 12,4 °C seit 14:05:10"; back inside:
// "Temperatur wieder zwischen 2,0 °C und 8,0 °C: 6,0 °C seit 14:10:00".
QString crossingText(const Quantity& quantity, const LimitCrossing& crossing);
// "über 8,0 °C", "unter 2,0 °C"; empty inside.
QString sideText(const Quantity& quantity, Quantity::Side side);

// The rule from its texts, as the settings file or the dialog holds them
// (an empty text is 0); the error names the key that cannot work.
std::variant<LimitRule, QuantityError> limitRuleFromTexts(const QString& delay, const QString& deadBand);
// The texts of its keys, as they are written.
std::pair<QString, QString> limitRuleTexts(const LimitRule& rule);

// [Alarm] verzoegerung= and hysterese= of velmar.ini, for the window and
// velmar-cli alike; a value that cannot work counts as 0 and is told.
struct LimitRuleSetting {
  LimitRule rule;
  std::optional<QString> error;
};
LimitRuleSetting readLimitRule(const IniFile& settings);
// Sets the keys whose value changes, for the caller's save(): a file that
// never had them gets none while they are 0.
void putLimitRule(IniFile& settings, const LimitRule& rule);

}  // namespace velmar
