/*
 * Follows a live value against its quantity's limits and turns the stream of points into at most
 * one alarm per excursion and one when it ends. take() is called once per point and updates five
 * pieces of state: side_, from_, start_, since_ and said_. Together these decide whether the point
 * begins an excursion, continues it, switches its side, says it after the delay or ends it.
 * change() swaps in new limits and a new rule between points. The free functions turn the delay
 * and dead band into texts and back, reading them from and setting them in the [Alarm] section.
 */
#include "core/limit_watch.h"

#include <QStringList>

#include <limits>
#include <tuple>

#include "core/ini_file.h"
#include "core/time_text.h"

namespace velmar {

namespace {

// A delay or a dead band: empty is 0; else a number, not negative.
std::variant<double, QString> ruleNumber(const char* key, const QString& text) {
  // Only whitespace counts as empty, so "  " reads as 0 and is not an error.
  if (text.trimmed().isEmpty()) return 0.0;
  const auto value = parseDecimal(text);
  // parseDecimal takes a comma or a point as the decimal sign; the message names the key and
  // quotes the trimmed text.
  if (!value) return QStringLiteral("%1 ist keine Zahl: %2").arg(QLatin1String(key), text.trimmed());
  if (*value < 0) return QStringLiteral("%1 darf nicht negativ sein").arg(QLatin1String(key));
  return *value;
}

// Twelve significant digits with a decimal comma, so 0.5 is written "0,5" and 30 is written "30",
// which ruleNumber reads back to the same double.
QString ruleNumberText(double value) { return QString::number(value, 'g', 12).replace(u'.', u','); }

}  // namespace

void LimitWatch::change(std::optional<Quantity> quantity, LimitRule rule) {
  quantity_ = std::move(quantity);
  rule_ = rule;
  // Without limits there is nothing to come back inside of, nor to say it by.
  if (!quantity_ || !quantity_->hasLimits()) {
    // Resetting only here means an excursion under way survives a change() that keeps any limits.
    side_ = Quantity::Side::Inside;
    said_ = false;
  }
}

// Outside the limit of the excursion's side, moved inwards by the dead band;
// the other side has no limit here.
bool LimitWatch::stillOutside(std::uint8_t raw) const {
  constexpr double Infinity = std::numeric_limits<double>::infinity();
  // A copy of the quantity keeps its scale, so sideOf() judges raw against the moved limit. With
  // upper 8,0 and dead band 0,5, band.upper is 7,5 and the value stays Above while over 7,5.
  Quantity band = *quantity_;
  if (side_ == Quantity::Side::Above) {
    // A limit removed by change() on the excursion's side ends the excursion at this point.
    if (!quantity_->upper) return false;
    band.upper = *quantity_->upper - rule_.deadBand;
    band.lower = -Infinity;
  } else {
    if (!quantity_->lower) return false;
    band.lower = *quantity_->lower + rule_.deadBand;
    band.upper = Infinity;
  }
  return band.sideOf(raw) == side_;
}

std::optional<LimitCrossing> LimitWatch::take(const QDateTime& time, std::optional<std::uint8_t> raw) {
  using Side = Quantity::Side;
  // A gap or a quantity without limits returns before any state is touched, so an excursion goes
  // on across it.
  if (!raw || !quantity_ || !quantity_->hasLimits()) return std::nullopt;
  Side side = quantity_->sideOf(*raw);
  // Inside the limits but not yet past the dead band keeps the old side. With 8,0 and 0,5, a value
  // of 7,8 is still Above.
  if (side == Side::Inside && side_ != Side::Inside && stillOutside(*raw)) side = side_;
  if (side != side_) {
    const Side was = std::exchange(side_, side);
    if (side == Side::Inside) {
      // Only an excursion that was said is said to have ended.
      if (!std::exchange(said_, false)) return std::nullopt;
      return LimitCrossing{Side::Inside, was, *raw, time};
    }
    from_ = was;
    since_ = time;
    // From one side straight to the other is still one excursion: its delay
    // runs from when it began, and once said, each side is said at once.
    if (was == Side::Inside) start_ = time;
    // since_ is this point's time, so the new side is reported at once.
    if (said_) return LimitCrossing{side_, from_, *raw, time, since_};
  }
  // With a delay of 30 s and start_ at 14:05:00, a point at 14:05:20 gives 20000 < 30000 and says
  // nothing; one at 14:05:30 says it.
  if (side_ == Side::Inside || said_ || start_.msecsTo(time) < rule_.delaySeconds * 1000) return std::nullopt;
  said_ = true;
  return LimitCrossing{side_, from_, *raw, time, since_};
}

// Above dereferences upper and Below dereferences lower, so the quantity must have the limit of
// the side it is asked about.
QString sideText(const Quantity& quantity, Quantity::Side side) {
  switch (side) {
    case Quantity::Side::Above: return QStringLiteral("über %1").arg(quantity.inUnit(*quantity.upper));
    case Quantity::Side::Below: return QStringLiteral("unter %1").arg(quantity.inUnit(*quantity.lower));
    case Quantity::Side::Inside: break;
  }
  return {};
}

QString crossingText(const Quantity& quantity, const LimitCrossing& crossing) {
  const QString name = quantity.name.isEmpty() ? QStringLiteral("Wert") : quantity.name;
  QString where = sideText(quantity, crossing.side);
  if (crossing.side == Quantity::Side::Inside) {
    // With one limit only, the message names the limit that exists: "wieder bis 8,0 °C" or "wieder
    // ab 2,0 °C".
    if (quantity.lower && quantity.upper)
      where = QStringLiteral("wieder zwischen %1 und %2")
                  .arg(quantity.inUnit(*quantity.lower), quantity.inUnit(*quantity.upper));
    else
      where = QStringLiteral("wieder %1")
                  .arg(quantity.upper ? QStringLiteral("bis %1").arg(quantity.inUnit(*quantity.upper))
                                      : QStringLiteral("ab %1").arg(quantity.inUnit(*quantity.lower)));
  }
  // The time shown is crossedAt(): when the value went to this side, not the later point that said
  // it.
  return QStringLiteral("%1 %2: %3 seit %4")
      .arg(name, where, quantity.withUnit(crossing.raw), timeOfDayText(crossing.crossedAt()));
}

std::variant<LimitRule, QuantityError> limitRuleFromTexts(const QString& delay, const QString& deadBand) {
  LimitRule rule;
  // The delay is checked first, and the first bad text returns at once, so only one key is named.
  for (const auto& [key, text, into] : {std::tuple{AlarmDelayKey, &delay, &rule.delaySeconds},
                                        std::tuple{AlarmDeadBandKey, &deadBand, &rule.deadBand}}) {
    const auto read = ruleNumber(key, *text);
    if (const auto* error = std::get_if<QString>(&read)) return QuantityError{QLatin1String(key), *error};
    *into = std::get<double>(read);
  }
  return rule;
}

std::pair<QString, QString> limitRuleTexts(const LimitRule& rule) {
  return {ruleNumberText(rule.delaySeconds), ruleNumberText(rule.deadBand)};
}

// Unlike limitRuleFromTexts, both keys are read and every error is collected. A bad key keeps its
// 0, and a missing key reads as empty, which is 0.
LimitRuleSetting readLimitRule(const IniFile& settings) {
  LimitRuleSetting result;
  QStringList errors;
  for (const auto& [key, into] :
       {std::pair{AlarmDelayKey, &result.rule.delaySeconds}, std::pair{AlarmDeadBandKey, &result.rule.deadBand}}) {
    const auto read = ruleNumber(key, settings.readString(AlarmSection, key, QString()));
    if (const auto* error = std::get_if<QString>(&read))
      errors << QStringLiteral("[%1] %2; es gilt 0.").arg(QLatin1String(AlarmSection), *error);
    else
      *into = std::get<double>(read);
  }
  // Both messages go into one line, separated by a space.
  if (!errors.isEmpty()) result.error = errors.join(u' ');
  return result;
}

void putLimitRule(IniFile& settings, const LimitRule& rule) {
  const auto [delay, deadBand] = limitRuleTexts(rule);
  for (const auto& [key, value, text] :
       {std::tuple{AlarmDelayKey, rule.delaySeconds, delay}, std::tuple{AlarmDeadBandKey, rule.deadBand, deadBand}}) {
    const auto now = ruleNumber(key, settings.readString(AlarmSection, key, QString()));
    // A current value that reads as the same number is left alone. So "0,50" stays as written, and
    // missing keys read as 0 are not added for a rule of 0.
    if (const double* was = std::get_if<double>(&now); was && *was == value) continue;
    settings.setString(AlarmSection, key, text);
  }
}

}  // namespace velmar
