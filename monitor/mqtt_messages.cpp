/*
 * Builds the JSON payloads sent to the MQTT broker from monitor points, limit crossings, stored
 * read-outs and a logger's topic for Home Assistant's discovery. Each builder fills a QJsonObject
 * and serialises it through compact(). Every time goes through isoTextWithOffset(), and values in
 * the unit are rounded by printing them with the quantity's decimals and reading them back. The
 * alarm payload takes its fields from alarmEnvironment() rather than working them out again. No
 * state is kept between calls.
 */
#include "monitor/mqtt_messages.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

#include "core/alarm_command.h"
#include "flash/archive_table.h"
#include "flash/read_out_store.h"

namespace velmar {

namespace {

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// As shown: 4.7, not 4.700000000000001.
double rounded(double value, int decimals) { return QString::number(value, 'f', decimals).toDouble(); }

// An absent value becomes JSON null, not 0.
QJsonValue valueOrNull(const std::optional<double>& value) { return value ? QJsonValue(*value) : QJsonValue(); }

// The date and time are relabelled as local time, so the printed offset is the PC zone's offset at
// that wall time.
QJsonValue dateOrNull(const std::optional<WallSeconds>& time) {
  if (!time) return {};
  const QDateTime wall = fromWallSeconds(*time);
  return isoTextWithOffset(QDateTime(wall.date(), wall.time(), Qt::LocalTime));
}

QString sideWord(Quantity::Side side) {
  switch (side) {
    case Quantity::Side::Above: return QStringLiteral("ueber");
    case Quantity::Side::Below: return QStringLiteral("unter");
    case Quantity::Side::Inside: break;
  }
  return QStringLiteral("innen");
}

}  // namespace

// The offset is in seconds, and the sign is taken before abs(): 3600 gives 60 minutes and
// "+01:00", and -12600 gives 210 minutes and "-03:30".
QString isoTextWithOffset(const QDateTime& time) {
  const int offset = time.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("%1%2:%3")
                                                                      .arg(QChar(offset < 0 ? u'-' : u'+'))
                                                                      .arg(minutes / 60, 2, 10, QChar(u'0'))
                                                                      .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// A gap gets wert and roh null and zustand "luecke". Without a quantity, wert is the raw byte as a
// number and einheit is "".
QByteArray pointMessage(const MonitorPoint& point) {
  QJsonObject message{{"zeit", isoTextWithOffset(point.time)},
                      {"einheit", point.quantity ? point.quantity->unit : QString()}};
  if (point.gap()) {
    message["wert"] = QJsonValue();
    message["roh"] = QJsonValue();
    message["zustand"] = QStringLiteral("luecke");
  } else {
    message["roh"] = int(*point.raw);
    message["wert"] =
        point.quantity ? rounded(point.quantity->valueOf(*point.raw), point.quantity->decimals) : double(*point.raw);
    message["zustand"] = sideWord(point.side);
  }
  return compact(message);
}

QByteArray alarmMessage(const LimitCrossing& crossing, const Quantity& quantity) {
  // From the alarm program's environment, so that both always say the same.
  const QProcessEnvironment environment = alarmEnvironment(quantity, crossing);
  // An empty VELMAR_GRENZE becomes null rather than 0.
  const QString limit = environment.value(QStringLiteral("VELMAR_GRENZE"));
  return compact({{"zustand", environment.value(QStringLiteral("VELMAR_ZUSTAND"))},
                  {"wert", environment.value(QStringLiteral("VELMAR_WERT")).toDouble()},
                  {"einheit", environment.value(QStringLiteral("VELMAR_EINHEIT"))},
                  {"grenze", limit.isEmpty() ? QJsonValue() : QJsonValue(limit.toDouble())},
                  {"zeit", isoTextWithOffset(crossing.crossedAt())}});
}

// Without an index the row stays as constructed: werte is null, and min, max and mittel are null
// unless samples is above zero.
QByteArray readOutMessage(const StoredReadOut& stored, std::size_t bytes, const std::optional<Quantity>& quantity) {
  ArchiveRow row;
  if (stored.index) summarizeRecording(row, *stored.index, &stored.times, quantity);
  const bool values = row.samples > 0;
  const auto inUnit = [&](double raw) -> QJsonValue {
    if (!values) return {};
    return quantity ? rounded(quantity->valueOf(raw), quantity->decimals) : rounded(raw, 1);
  };
  // On a falling scale the largest raw value is the smallest in the unit.
  int low = row.min, high = row.max;
  if (quantity && !quantity->rising()) std::swap(low, high);
  // Time outside a limit is the samples outside times the interval, so 12 samples at 300 s give
  // 3600. It is null when that limit has no statistics or the interval is unknown.
  const auto outside = [&](const std::optional<LimitStatistics>& limit) -> QJsonValue {
    if (!limit || !row.intervalSeconds) return {};
    return double(limit->samplesOutside * *row.intervalSeconds);
  };
  // With neither limit known, ueberschreitungen is null. Otherwise it is the sum of both sides'
  // excursions, a missing side counting 0.
  const bool limits = row.limits.lower || row.limits.upper;
  const qint64 excursions =
      (row.limits.lower ? row.limits.lower->excursions : 0) + (row.limits.upper ? row.limits.upper->excursions : 0);
  return compact({{"zeit", isoTextWithOffset(stored.capturedAt)},
                  {"bytes", double(bytes)},
                  {"werte", stored.index ? QJsonValue(double(row.samples)) : QJsonValue()},
                  {"intervall_s", row.intervalSeconds ? QJsonValue(*row.intervalSeconds) : QJsonValue()},
                  {"erster", dateOrNull(row.first)},
                  {"letzter", dateOrNull(row.last)},
                  {"einheit", quantity ? quantity->unit : QString()},
                  {"min", inUnit(low)},
                  {"max", inUnit(high)},
                  {"mittel", inUnit(row.mean)},
                  {"untergrenze", valueOrNull(quantity ? quantity->lower : std::nullopt)},
                  {"obergrenze", valueOrNull(quantity ? quantity->upper : std::nullopt)},
                  {"unter_untergrenze_s", outside(row.limits.lower)},
                  {"ueber_obergrenze_s", outside(row.limits.upper)},
                  {"ueberschreitungen", limits ? QJsonValue(double(excursions)) : QJsonValue()},
                  {"archiv", stored.archivedAs ? QJsonValue(QFileInfo(*stored.archivedAs).fileName()) : QJsonValue()}});
}

QString homeAssistantTopic(const QString& topic) {
  QString id = topic;
  // Any character that is not an ASCII letter or digit, '_' or '-' becomes '_': '/' does, and so
  // does a non-ASCII letter such as 'ü'.
  for (QChar& c : id)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-') c = u'_';
  return QStringLiteral("homeassistant/sensor/%1/config").arg(id);
}

QByteArray homeAssistantConfig(const QString& loggerName, const QString& topic,
                               const std::optional<Quantity>& quantity) {
  // The id contains no '/', so section 2 of the built topic gives back exactly the sanitised id.
  const QString id = homeAssistantTopic(topic).section(u'/', 2, 2);
  const QString values = topic + QStringLiteral("/") + QLatin1String(MqttValueSubtopic);
  QJsonObject config{{"name", loggerName},
                     {"unique_id", id},
                     {"state_topic", values},
                     {"value_template", QStringLiteral("{{ value_json.wert }}")},
                     {"json_attributes_topic", values},
                     {"state_class", QStringLiteral("measurement")},
                     {"availability_topic", topic + QStringLiteral("/status")}};
  // The unit is set only when there is a non-empty one; the temperature device class only for
  // "°C".
  if (quantity && !quantity->unit.isEmpty()) config["unit_of_measurement"] = quantity->unit;
  if (quantity && quantity->unit == u"°C") config["device_class"] = QStringLiteral("temperature");
  return compact(config);
}

}  // namespace velmar
