#pragma once
// The publishers velmar.ini asks for, as one sink of the monitor: the MQTT
// broker of [MQTT] and the Prometheus server of [Prometheus]. Both front
// ends make one, configure it from the settings and hand it what the
// monitor does not see: each stored read-out and the logger's clock. What
// cannot work (a password file others can read, a port that is taken, a
// broker that refuses) is told once by problem(), and the series goes on.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

#include "core/quantity.h"
#include "monitor/monitor_sink.h"
#include "monitor/mqtt_settings.h"
#include "monitor/prometheus_exporter.h"

namespace velmar {

class IniFile;
class MqttClient;
struct StoredReadOut;

class Publishers : public QObject, public MonitorSink {
  Q_OBJECT

 public:
  explicit Publishers(QObject* parent = nullptr);
  ~Publishers() override;

  // Takes the settings, at the start and again on SIGHUP: a publisher whose
  // settings changed starts anew, the others go on as they are.
  void configure(const IniFile& settings, const QString& loggerName, const QString& workingFolder);
  bool publishing() const { return mqtt_ || prometheus_; }

  void seriesStarted(int intervalMs) override;
  void takePoint(const MonitorPoint& point) override;
  void takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) override;
  // A read-out stored: `bytes` as they came, `quantity` as in force for it.
  void readOutStored(const StoredReadOut& stored, std::size_t bytes, const std::optional<Quantity>& quantity);
  // The logger's clock minus the PC's, after a RAM read.
  void clockOffset(double seconds);
  // At a clean end: what is queued goes to the broker first, at most 2 s,
  // and its status is "offline".
  void finish();

 signals:
  void problem(const QString& text);

 private:
  void configureMqtt(const IniFile& settings, const QString& loggerName, const QString& workingFolder);
  void configurePrometheus(const IniFile& settings, const QString& loggerName);
  void announce(const std::optional<Quantity>& quantity);
  void serveMetrics();

  std::unique_ptr<MqttClient> mqtt_;
  std::optional<MqttSettings> mqttSettings_;
  QString mqttSettingsError_;  // told once until it changes
  std::unique_ptr<PrometheusExporter> prometheus_;
  std::optional<PrometheusAddress> prometheusAddress_;
  QString prometheusError_;
  bool metricsWanted_ = false;       // a series has begun: /metrics is served from then on
  bool metricsFailureTold_ = false;  // of this exporter
  QDateTime metricsTried_;           // its last try to bind
  QString loggerName_;
  std::optional<QString> announcedUnit_;  // the unit Home Assistant was last told of
};

}  // namespace velmar
