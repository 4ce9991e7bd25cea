/*
 * Parses the [Prometheus] address and keeps a prometheus-cpp registry of gauges and counters, each
 * labelled with the logger's name, which the monitor updates per point, crossing, read-out and
 * clock reading. start binds an Exposer over that registry. When the bind fails, bindFailure
 * repeats it with a plain socket to name the cause, and the metrics go on being updated without a
 * server. The gauges in setOptional exist in their family only while they hold a value, so a
 * scrape shows no stale limit or unit. exposition serializes the same registry directly.
 */
#include "monitor/prometheus_exporter.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <sstream>
#include <thread>

#include "core/ini_file.h"
#include "core/system_error.h"

namespace velmar {

namespace {

// Used for a bare port and in place of "localhost", so the host handed to the server is always a
// literal address.
constexpr char Loopback[] = "127.0.0.1";

// The 16 bytes fit either family. Only literal addresses pass, since no name is resolved.
bool isAddress(int family, const QString& host) {
  unsigned char buffer[16];
  return inet_pton(family, host.toLatin1().constData(), buffer) == 1;
}

std::optional<std::uint16_t> portOf(const QString& text) {
  bool ok = false;
  // For empty text ok stays false, so it is refused below.
  const uint port = text.toUInt(&ok);
  // toUInt takes a sign and surrounding blanks; a port is digits only
  for (QChar c : text)
    if (!c.isDigit()) return std::nullopt;
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Why the server could not bind `address`, found by trying it as the server
// does: civetweb's exception names no cause.
QString bindFailure(const PrometheusAddress& address) {
  const bool v6 = address.host.contains(u':');
  sockaddr_in in4{};
  sockaddr_in6 in6{};
  in4.sin_family = AF_INET;
  in4.sin_port = htons(address.port);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(address.port);
  const QByteArray host = address.host.toLatin1();
  inet_pton(v6 ? AF_INET6 : AF_INET, host.constData(), v6 ? static_cast<void*>(&in6.sin6_addr) : &in4.sin_addr);
  int error = 0;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
  } else {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool bound = v6 ? ::bind(fd, reinterpret_cast<const sockaddr*>(&in6), sizeof in6) == 0
                          : ::bind(fd, reinterpret_cast<const sockaddr*>(&in4), sizeof in4) == 0;
    if (!bound) error = errno;
    ::close(fd);
  }
  // For example, port 80 for a user without privileges gives EACCES.
  switch (error) {
    case EADDRINUSE: return QStringLiteral("der Port ist belegt");
    case EADDRNOTAVAIL: return QStringLiteral("diese Adresse hat der Rechner nicht");
    case EACCES: return QStringLiteral("Ports unter 1024 darf nur der Verwalter öffnen");
    // The probe bound without error, for instance because the port came free in between, so no
    // cause can be named.
    case 0: return QStringLiteral("der Server ließ sich nicht starten");
    default: return systemErrorText(error);
  }
}

// Milliseconds to seconds, keeping the fraction: 1500 ms gives 1.5.
double secondsOf(const QDateTime& time) { return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

QString PrometheusAddress::text() const {
  // "::1" with 9464 gives "[::1]:9464", the form civetweb listens on.
  return host.contains(u':') ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                             : QStringLiteral("%1:%2").arg(host).arg(port);
}

std::variant<PrometheusAddress, QString> parsePrometheusAddress(const QString& given) {
  const QString text = given.trimmed();
  const auto refuse = [&](const QString& why) {
    return QStringLiteral("[Prometheus] adresse=%1 ist keine Adresse: %2").arg(given, why);
  };
  const auto badPort = [&](const QString& port) {
    return refuse(QStringLiteral("der Port muss eine Zahl von 1 bis 65535 sein, nicht „%1“").arg(port));
  };

  if (!text.contains(u':')) {
    const auto port = portOf(text);
    if (!port) return badPort(text);
    return PrometheusAddress{QString::fromLatin1(Loopback), *port};
  }

  QString host, portText;
  if (text.startsWith(u'[')) {
    // The bracketed form needs "]:", so "[::1]" without a port is refused.
    const qsizetype close = text.indexOf(QStringLiteral("]:"));
    if (close < 0) return refuse(QStringLiteral("nach [IPv6-Adresse] fehlt „]:Port“"));
    host = text.mid(1, close - 1);
    portText = text.mid(close + 2);
    if (!isAddress(AF_INET6, host)) return refuse(QStringLiteral("„%1“ ist keine IPv6-Adresse").arg(host));
  } else {
    // The last colon splits host from port. A host that still holds a colon is an unbracketed IPv6
    // address and is refused.
    const qsizetype colon = text.lastIndexOf(u':');
    host = text.left(colon);
    portText = text.mid(colon + 1);
    if (host.contains(u':'))
      return refuse(QStringLiteral("eine IPv6-Adresse steht in eckigen Klammern, etwa [::1]:9464"));
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) host = QString::fromLatin1(Loopback);
    if (!isAddress(AF_INET, host))
      return refuse(
          host.isEmpty()
              ? QStringLiteral("vor „:“ fehlt die IP-Adresse, etwa 127.0.0.1:9464")
              : QStringLiteral("„%1“ ist keine IP-Adresse (an einen Namen bindet der Server nicht), etwa 127.0.0.1")
                    .arg(host));
  }
  const auto port = portOf(portText);
  if (!port) return badPort(portText);
  return PrometheusAddress{host, *port};
}

PrometheusSetting readPrometheusSetting(const IniFile& settings) {
  const QString text = settings.readString(PrometheusSection, PrometheusAddressKey, {}).trimmed();
  // A missing key and a key with only blanks both mean no server and no error.
  if (text.isEmpty()) return {};
  auto parsed = parsePrometheusAddress(text);
  if (auto* error = std::get_if<QString>(&parsed)) return {std::nullopt, *error};
  return {std::get<PrometheusAddress>(parsed), {}};
}

PrometheusExporter::PrometheusExporter(const QString& loggerName, PrometheusAddress address)
    : address_(std::move(address)), registry_(std::make_shared<prometheus::Registry>()) {
  // Every family carries this constant label, so each sample is told apart by logger.
  const prometheus::Labels logger{{"logger", utf8(loggerName)}};
  const auto gauge = [&](const char* name, const char* help) -> GaugeFamily* {
    // The returned pointer refers to a family owned by registry_, and it stays valid as long as
    // the registry lives.
    return &prometheus::BuildGauge().Name(name).Help(help).Labels(logger).Register(*registry_);
  };
  const auto counter = [&](const char* name, const char* help) -> prometheus::Counter* {
    // Counters are added at once without further labels, so they read 0 from the first scrape. The
    // gauges are added only when they get a value.
    return &prometheus::BuildCounter().Name(name).Help(help).Labels(logger).Register(*registry_).Add({});
  };
  valueFamily_ = gauge("velmar_value",
                       "Last measured value in the unit of the quantity in force (the raw value "
                       "where none is set); the label unit names the unit.");
  rawFamily_ = gauge("velmar_raw_value", "Last raw byte the logger measured (0..255).");
  lowerFamily_ = gauge("velmar_limit_lower", "Lower limit in the unit, while one is set.");
  upperFamily_ = gauge("velmar_limit_upper", "Upper limit in the unit, while one is set.");
  outsideFamily_ = gauge("velmar_outside", "1 while the last measured value lies outside a limit, else 0.");
  lastPointFamily_ = gauge("velmar_last_point_timestamp_seconds",
                           "Time of the last point that held a value, in seconds since the epoch.");
  lastReadOutFamily_ = gauge("velmar_last_readout_timestamp_seconds",
                             "Time of the last stored read-out of the flash memory, in seconds since the epoch.");
  clockOffsetFamily_ = gauge("velmar_logger_clock_offset_seconds",
                             "The logger's clock minus the PC's at the last RAM read, in seconds.");
  upFamily_ = gauge("velmar_up", "1 when the logger answered the last point of the series, 0 when it was a gap.");
  excursions_ = counter("velmar_excursions_total", "Excursions beyond a limit that began during the series.");
  points_ = counter("velmar_points_total", "Points of the series, gaps included.");
  gaps_ = counter("velmar_gaps_total", "Points of the series the logger did not answer.");
  readOuts_ = counter("velmar_readouts_total", "Read-outs of the flash memory stored.");
}

PrometheusExporter::~PrometheusExporter() {
  if (!exposer_) return;
  // civetweb notices a stop only at its next poll of the port, up to 2 s
  // away: that wait must not hold up the tick or the end of the program.
  // The server keeps the registry only weakly, so it serves nothing more.
  std::thread([exposer = std::move(exposer_)]() mutable { exposer.reset(); }).detach();
}

// A second call while serving does nothing. The exposer is stored only after registration
// succeeds, so after a failure serving() stays false and a later call tries again.
std::optional<QString> PrometheusExporter::start() {
  if (exposer_) return std::nullopt;
  try {
    auto exposer = std::make_unique<prometheus::Exposer>(utf8(address_.text()));
    exposer->RegisterCollectable(registry_);
    exposer_ = std::move(exposer);
    return std::nullopt;
  } catch (const std::exception&) {
    return QStringLiteral("Prometheus: %1 lässt sich nicht öffnen: %2. Die Messreihe läuft ohne /metrics weiter.")
        .arg(address_.text(), bindFailure(address_));
  }
}

std::uint16_t PrometheusExporter::port() const {
  if (!exposer_) return 0;
  const auto ports = exposer_->GetListeningPorts();
  // With port 0 this reports the port the system chose.
  return ports.empty() ? 0 : static_cast<std::uint16_t>(ports.front());
}

void PrometheusExporter::setOptional(GaugeFamily& family, prometheus::Gauge*& gauge, std::optional<double> value,
                                     const std::map<std::string, std::string>& labels) {
  // Without a value the gauge is removed from its family and its pointer is cleared, so the next
  // value adds it again under the labels given then.
  if (!value) {
    if (gauge) family.Remove(gauge);
    gauge = nullptr;
    return;
  }
  if (!gauge) gauge = &family.Add(labels);
  gauge->Set(*value);
}

void PrometheusExporter::takePoint(const MonitorPoint& point) {
  // Every point is counted, gaps included. velmar_up is created on the first point, so it is
  // absent before any point.
  points_->Increment();
  if (!up_) up_ = &upFamily_->Add({});
  if (point.gap()) {
    // A gap tells nothing of the value: the last one stands, and velmar_up says it is old.
    gaps_->Increment();
    up_->Set(0);
    return;
  }
  up_->Set(1);
  const double raw = *point.raw;
  const auto& quantity = point.quantity;
  const std::string unit = quantity ? utf8(quantity->unit) : std::string();
  // A unit change from "°C" to "K", for example, drops the old series before the new one is added
  // under its own label.
  if (value_ && unit != valueUnit_) {
    // a series under a unit that no longer holds would read as a second, frozen one
    valueFamily_->Remove(value_);
    value_ = nullptr;
  }
  valueUnit_ = unit;
  // Without a quantity the raw byte stands as the value, under an empty unit label.
  setOptional(*valueFamily_, value_, quantity ? quantity->valueOf(raw) : raw, {{"unit", unit}});
  setOptional(*rawFamily_, raw_, raw);
  // When the quantity has no limit, or there is no quantity, the limit gauge disappears.
  setOptional(*lowerFamily_, lower_, quantity ? quantity->lower : std::nullopt);
  setOptional(*upperFamily_, upper_, quantity ? quantity->upper : std::nullopt);
  // Every side other than Inside counts as outside.
  setOptional(*outsideFamily_, outside_, point.side == Quantity::Side::Inside ? 0.0 : 1.0);
  setOptional(*lastPointFamily_, lastPoint_, secondsOf(point.time));
}

void PrometheusExporter::takeCrossing(const LimitCrossing& crossing) {
  // A crossing back inside is not counted, while a jump from one side to the other is.
  if (crossing.side != Quantity::Side::Inside) excursions_->Increment();
}

void PrometheusExporter::readOutStored(const QDateTime& time) {
  readOuts_->Increment();
  setOptional(*lastReadOutFamily_, lastReadOut_, secondsOf(time));
}

void PrometheusExporter::clockOffset(double seconds) { setOptional(*clockOffsetFamily_, clockOffset_, seconds); }

// This reads the registry directly, so it works whether or not the server is serving.
std::string PrometheusExporter::exposition() const {
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, registry_->Collect());
  return out.str();
}

}  // namespace velmar
