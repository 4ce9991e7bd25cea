/*
 * Passes each monitor event on to an MQTT client and a Prometheus exporter, either of which may be
 * absent, and rebuilds them from the settings on each configure. Each one is kept when its
 * settings equal the last ones, replaced when they differ, and dropped when the logger's name
 * changes. Setting errors, unreadable password files, failed binds and client problems all leave
 * through the problem signal. A setting error is told once until it changes or clears. /metrics is
 * served only after seriesStarted, and a failed bind is retried from takePoint at most every 10 s.
 */
#include "monitor/publishers.h"

#include <tuple>
#include <variant>

#include "core/ini_file.h"
#include "flash/read_out_store.h"
#include "monitor/mqtt_client.h"
#include "monitor/mqtt_messages.h"

namespace velmar {

namespace {

// Every field is compared, so any change recreates the client. A field left out of this tie would
// keep the old client after that field changed.
bool sameMqttSettings(const MqttSettings& a, const MqttSettings& b) {
  const auto fields = [](const MqttSettings& s) {
    return std::tie(s.host, s.port, s.topic, s.user, s.passwordFile, s.tls, s.caFile, s.homeAssistant);
  };
  return fields(a) == fields(b);
}

}  // namespace

Publishers::Publishers(QObject* parent) : QObject(parent) {}

Publishers::~Publishers() = default;

void Publishers::configure(const IniFile& settings, const QString& loggerName, const QString& workingFolder) {
  const bool renamed = loggerName != loggerName_;
  loggerName_ = loggerName;
  if (renamed) {  // every label and the default topic carry the name
    mqtt_.reset();
    mqttSettings_.reset();
    prometheus_.reset();
    prometheusAddress_.reset();
  }
  configureMqtt(settings, loggerName, workingFolder);
  configurePrometheus(settings, loggerName);
}

void Publishers::configureMqtt(const IniFile& settings, const QString& loggerName, const QString& workingFolder) {
  const MqttSetting setting = readMqttSettings(settings, loggerName, workingFolder);
  if (!setting.error.isEmpty()) {
    // The error is stored and told only when it differs from the last one. Because a good read
    // clears it, the same error is told again after it.
    if (std::exchange(mqttSettingsError_, setting.error) != setting.error) emit problem(setting.error);
  } else {
    mqttSettingsError_.clear();
  }
  if (!setting.settings) {
    mqtt_.reset();
    mqttSettings_.reset();
    return;
  }
  // Unchanged settings keep the running client and its connection. After a failed password read
  // mqtt_ is null, so the next configure reads the file again and tells the problem again.
  if (mqtt_ && mqttSettings_ && sameMqttSettings(*mqttSettings_, *setting.settings)) return;
  mqtt_.reset();
  mqttSettings_ = setting.settings;
  // Cleared so the new client sends Home Assistant's discovery again at its first point.
  announcedUnit_.reset();
  QByteArray password;
  // The password file is read only when both a user and a file are set.
  if (!setting.settings->user.isEmpty() && !setting.settings->passwordFile.isEmpty()) {
    auto read = readMqttPassword(setting.settings->passwordFile);
    if (const auto* why = std::get_if<QString>(&read)) {
      emit problem(*why);
      return;
    }
    password = std::get<QByteArray>(std::move(read));
  }
  mqtt_ = std::make_unique<MqttClient>(*setting.settings, std::move(password));
  connect(mqtt_.get(), &MqttClient::problem, this, &Publishers::problem);
}

void Publishers::configurePrometheus(const IniFile& settings, const QString& loggerName) {
  const PrometheusSetting setting = readPrometheusSetting(settings);
  if (!setting.error.isEmpty()) {
    if (std::exchange(prometheusError_, setting.error) != setting.error)
      emit problem(QStringLiteral("%1. /metrics wird nicht angeboten.").arg(setting.error));
  } else {
    prometheusError_.clear();
  }
  if (!setting.address) {
    prometheus_.reset();
    prometheusAddress_.reset();
    return;
  }
  if (prometheus_ && prometheusAddress_ == setting.address) return;
  prometheus_.reset();
  prometheusAddress_ = setting.address;
  prometheus_ = std::make_unique<PrometheusExporter>(loggerName, *setting.address);
  // A new exporter gets its own failure message and an immediate first try.
  metricsFailureTold_ = false;
  metricsTried_ = {};
  serveMetrics();  // a series under way is served on at once, where it can be
}

// /metrics is served from the first series on. A port that is taken is told
// once and tried again now and then (a server of the settings before lets
// go of it a moment after), and the series goes on meanwhile.
void Publishers::serveMetrics() {
  if (!metricsWanted_ || !prometheus_ || prometheus_->serving()) return;
  const QDateTime now = QDateTime::currentDateTime();
  // An invalid metricsTried_ means no try yet, so the first one is made at once.
  if (metricsTried_.isValid() && metricsTried_.secsTo(now) < 10) return;
  metricsTried_ = now;
  // Only the first failure of an exporter is told, and later retries stay silent.
  if (const auto why = prometheus_->start(); why && !std::exchange(metricsFailureTold_, true)) emit problem(*why);
}

void Publishers::seriesStarted(int) {
  metricsWanted_ = true;
  serveMetrics();
}

void Publishers::announce(const std::optional<Quantity>& quantity) {
  // mqttSettings_ is set whenever mqtt_ is, so it can be dereferenced here.
  if (!mqtt_ || !mqttSettings_->homeAssistant) return;
  const QString unit = quantity ? quantity->unit : QString();
  // Discovery is sent for the first point and again whenever the unit changes. No quantity counts
  // as an empty unit.
  if (announcedUnit_ == unit) return;
  announcedUnit_ = unit;
  mqtt_->announce(homeAssistantTopic(mqttSettings_->topic),
                  homeAssistantConfig(loggerName_, mqttSettings_->topic, quantity));
}

void Publishers::takePoint(const MonitorPoint& point) {
  // Each point is also the moment to retry a failed bind.
  serveMetrics();
  if (prometheus_) prometheus_->takePoint(point);
  if (!mqtt_) return;
  announce(point.quantity);
  mqtt_->publish(QString::fromLatin1(MqttValueSubtopic), pointMessage(point), 0, true);
}

void Publishers::takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) {
  if (prometheus_) prometheus_->takeCrossing(crossing);
  if (mqtt_) mqtt_->publish(QString::fromLatin1(MqttAlarmSubtopic), alarmMessage(crossing, quantity), 1, false);
}

void Publishers::readOutStored(const StoredReadOut& stored, std::size_t bytes,
                               const std::optional<Quantity>& quantity) {
  if (prometheus_) prometheus_->readOutStored(stored.capturedAt);
  if (mqtt_) mqtt_->publish(QString::fromLatin1(MqttReadOutSubtopic), readOutMessage(stored, bytes, quantity), 1, true);
}

void Publishers::clockOffset(double seconds) {
  // The clock offset goes only to Prometheus. MQTT gets no such message.
  if (prometheus_) prometheus_->clockOffset(seconds);
}

void Publishers::finish() {
  if (mqtt_) mqtt_->finish();
}

}  // namespace velmar
