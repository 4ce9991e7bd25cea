#pragma once
// What goes to the MQTT broker, as compact JSON (keys in alphabetical
// order, as Qt writes them). Times carry their offset from UTC
// ("2026-12-15T13:05:06+01:00"), so a reader elsewhere needs no guess;
// values in the unit are rounded to the quantity's decimals.
//
//   <thema>/wert       each point: zeit, wert, roh, einheit, zustand
//                      (innen, ueber, unter, luecke); a gap has wert and
//                      roh null; without a quantity wert is the raw value
//                      and einheit "".
//   <thema>/alarm      each crossing: the fields of the alarm program's
//                      environment (zustand ueber, unter or zurueck; wert;
//                      einheit; grenze; zeit).
//   <thema>/auslesung  each stored read-out: zeit (of the read-out), bytes,
//                      werte, intervall_s, erster and letzter (the first and
//                      the last dated sample), einheit, min, max, mittel,
//                      untergrenze, obergrenze, unter_untergrenze_s and
//                      ueber_obergrenze_s (the time outside each limit),
//                      ueberschreitungen (excursions) and archiv (the
//                      archive file's name); null where it cannot be told.
//   homeassistant/sensor/<id>/config
//                      Home Assistant's discovery of the value as a sensor.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <optional>

#include "core/limit_watch.h"
#include "core/quantity.h"
#include "monitor/monitor_point.h"

namespace velmar {

struct StoredReadOut;

inline constexpr char MqttValueSubtopic[] = "wert";
inline constexpr char MqttAlarmSubtopic[] = "alarm";
inline constexpr char MqttReadOutSubtopic[] = "auslesung";

// "2026-12-15T13:05:06+01:00"; "+00:00" for UTC.
QString isoTextWithOffset(const QDateTime& time);

QByteArray pointMessage(const MonitorPoint& point);
QByteArray alarmMessage(const LimitCrossing& crossing, const Quantity& quantity);
// `bytes` as the read-out brought them; `quantity` as in force for it.
QByteArray readOutMessage(const StoredReadOut& stored, std::size_t bytes, const std::optional<Quantity>& quantity);

// "homeassistant/sensor/velmar_kuehlschrank-3/config" for the topic
// "velmar/kuehlschrank-3"; the id is the topic, which is unique per logger.
QString homeAssistantTopic(const QString& topic);
QByteArray homeAssistantConfig(const QString& loggerName, const QString& topic,
                               const std::optional<Quantity>& quantity);

}  // namespace velmar
