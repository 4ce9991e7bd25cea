#pragma once
// The series as Prometheus metrics: a small HTTP server (prometheus-cpp's
// civetweb-based Exposer, on threads of its own) serves /metrics, and the
// monitor sets the values at each point. Setting a value takes an atomic
// store or a lock held for microseconds, so a scrape never holds up a tick.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/limit_watch.h"
#include "monitor/monitor_point.h"

namespace prometheus {
class Exposer;
class Gauge;
class Counter;
class Registry;
template <typename T>
class Family;
}  // namespace prometheus

namespace velmar {

class IniFile;

inline constexpr char PrometheusSection[] = "Prometheus";
inline constexpr char PrometheusAddressKey[] = "adresse";

// Where /metrics is served. The host is an IP address as the server binds it
// ("127.0.0.1", "::1", "0.0.0.0" for every interface).
struct PrometheusAddress {
  QString host;
  std::uint16_t port = 0;  // 0 only in tests: the system picks a free port
  // "127.0.0.1:9464", "[::1]:9464": the server's listening form.
  QString text() const;
  bool operator==(const PrometheusAddress&) const = default;
};

// "9464", "127.0.0.1:9464", "localhost:9464", "[::1]:9464", "0.0.0.0:9464";
// a bare port binds to loopback only. The error says what the text lacks.
std::variant<PrometheusAddress, QString> parsePrometheusAddress(const QString& text);

struct PrometheusSetting {
  std::optional<PrometheusAddress> address;  // nothing: no server
  QString error;                             // not empty: the key is set but cannot work; no server
};
// [Prometheus] adresse=; no key or an empty one: no server.
PrometheusSetting readPrometheusSetting(const IniFile& settings);

class PrometheusExporter {
 public:
  // Every metric carries the label logger="<loggerName>".
  PrometheusExporter(const QString& loggerName, PrometheusAddress address);
  // Returns at once; the server lets go of its port up to 2 s later, so a
  // new exporter on the same port may find it taken until then: keep one
  // for as long as the program serves.
  ~PrometheusExporter();
  PrometheusExporter(const PrometheusExporter&) = delete;
  PrometheusExporter& operator=(const PrometheusExporter&) = delete;

  // Binds the server. Nothing when it serves (or already did); else why not
  // (a port that is taken, an address this machine does not have), and
  // the metrics are still kept, so the series goes on without a server.
  std::optional<QString> start();
  bool serving() const { return exposer_ != nullptr; }
  // The port it listens on (the one the system chose for port 0); 0 when not serving.
  std::uint16_t port() const;

  void takePoint(const MonitorPoint& point);
  // The limit watch's word (after its delay and dead band): a crossing
  // that leaves the limits, or goes from one side to the other, is an excursion.
  void takeCrossing(const LimitCrossing& crossing);
  void readOutStored(const QDateTime& time);
  // The logger's clock minus the PC's, from a RAM read.
  void clockOffset(double seconds);

  // What a scrape of /metrics returns now, without the server.
  std::string exposition() const;

 private:
  using GaugeFamily = prometheus::Family<prometheus::Gauge>;
  using CounterFamily = prometheus::Family<prometheus::Counter>;
  // Sets a gauge that stands only while it has a value, with these extra labels.
  void setOptional(GaugeFamily& family, prometheus::Gauge*& gauge, std::optional<double> value,
                   const std::map<std::string, std::string>& labels = {});

  PrometheusAddress address_;
  std::shared_ptr<prometheus::Registry> registry_;
  std::unique_ptr<prometheus::Exposer> exposer_;

  GaugeFamily* valueFamily_;
  GaugeFamily* rawFamily_;
  GaugeFamily* lowerFamily_;
  GaugeFamily* upperFamily_;
  GaugeFamily* outsideFamily_;
  GaugeFamily* lastPointFamily_;
  GaugeFamily* lastReadOutFamily_;
  GaugeFamily* clockOffsetFamily_;
  GaugeFamily* upFamily_;
  prometheus::Gauge* value_ = nullptr;
  std::string valueUnit_;
  prometheus::Gauge* raw_ = nullptr;
  prometheus::Gauge* lower_ = nullptr;
  prometheus::Gauge* upper_ = nullptr;
  prometheus::Gauge* outside_ = nullptr;
  prometheus::Gauge* lastPoint_ = nullptr;
  prometheus::Gauge* lastReadOut_ = nullptr;
  prometheus::Gauge* clockOffset_ = nullptr;
  prometheus::Gauge* up_ = nullptr;
  prometheus::Counter* excursions_;
  prometheus::Counter* points_;
  prometheus::Counter* gaps_;
  prometheus::Counter* readOuts_;
};

}  // namespace velmar
