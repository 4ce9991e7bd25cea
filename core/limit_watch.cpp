#include "core/limit_watch.h"

#include "core/time_text.h"

namespace velmar {

std::optional<LimitCrossing> LimitWatch::take(const QDateTime& time, std::optional<std::uint8_t> raw) {
  if (!raw || !quantity_ || !quantity_->hasLimits()) return std::nullopt;
  const Quantity::Side side = quantity_->sideOf(*raw);
  if (side == side_) return std::nullopt;
  const Quantity::Side from = std::exchange(side_, side);
  return LimitCrossing{side, from, *raw, time};
}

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
    if (quantity.lower && quantity.upper)
      where = QStringLiteral("wieder zwischen %1 und %2")
                  .arg(quantity.inUnit(*quantity.lower), quantity.inUnit(*quantity.upper));
    else
      where = QStringLiteral("wieder %1")
                  .arg(quantity.upper ? QStringLiteral("bis %1").arg(quantity.inUnit(*quantity.upper))
                                      : QStringLiteral("ab %1").arg(quantity.inUnit(*quantity.lower)));
  }
  return QStringLiteral("%1 %2: %3 seit %4")
      .arg(name, where, quantity.withUnit(crossing.raw), timeOfDayText(crossing.time));
}

}  // namespace velmar
