// The Prometheus exporter against the real tools: curl scrapes its /metrics,
// promtool checks what it serves and the rule file we ship, and a real
// Prometheus scrapes it and fires an alert.

#include "monitor/prometheus_exporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>

#include "core/ini_file.h"
#include "tests/monitor/fridge.h"
#include "tests/test_support.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// VELMAR_SOURCE_DIR is a string literal that gets joined to "/" at compile time, so shipped files
// are found in the source tree whatever folder the test runs in.
QString sourceFile(const char* path) { return QStringLiteral(VELMAR_SOURCE_DIR "/") + QLatin1String(path); }

// The default exitCode of -1 stands for a program that never started or did not exit normally; the
// output then stays empty.
struct Finished {
  int exitCode = -1;
  QByteArray output;  // stdout and stderr
};

// Starts the program and feeds it `input` on stdin. It waits up to 30 seconds for it to end and
// returns the merged output. If the program cannot start, it returns the default Finished, so
// callers only test exitCode.
Finished run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted()) return {};
  process.write(input);
  // Closing stdin gives EOF to a tool that reads its input there, such as `promtool check
  // metrics`. Without it, the tool would wait until the 30-second timeout.
  process.closeWriteChannel();
  process.waitForFinished(30000);
  // A crash gives -1 rather than whatever exitCode() holds after an abnormal exit.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

QByteArray fetch(const QString& url) {
  // --fail turns an HTTP error status into a nonzero exit, and -sS hides the progress meter but
  // keeps error text. A refused connection, a timeout and a 404 therefore all end as an empty
  // result.
  const Finished result = run(QStringLiteral("curl"), {"-sS", "--fail", "--max-time", "5", url});
  return result.exitCode == 0 ? result.output : QByteArray();
}

QString metricsUrl(const PrometheusExporter& exporter) {
  // port() is the port actually bound after start(), which matters when the exporter was asked for
  // port 0.
  return QStringLiteral("http://127.0.0.1:%1/metrics").arg(exporter.port());
}

// Port 0 lets the system pick any free port; start() binds it and port() reports it, as the test
// at 147 checks.
PrometheusAddress anyFreePort() { return {QStringLiteral("127.0.0.1"), 0}; }

using test::celsius;

// Times count from 1'800'000'000 seconds, so second 60 becomes the 1800000060 that the gauge test
// expects. A gap is raw nullopt. A point without a quantity gets no side.
MonitorPoint point(qint64 second, std::optional<std::uint8_t> raw, std::optional<Quantity> quantity = celsius()) {
  MonitorPoint result;
  result.time = QDateTime::fromSecsSinceEpoch(1'800'000'000 + second, Qt::UTC);
  result.raw = raw;
  // The side must be worked out before `quantity` is moved into the result, since the moved-from
  // optional can no longer be used.
  if (raw && quantity) result.side = quantity->sideOf(*raw);
  result.quantity = std::move(quantity);
  return result;
}

// The lines of an exposition that are samples (no HELP or TYPE).
QStringList samples(const std::string& text) {
  // Blank lines are dropped along with the HELP and TYPE comment lines, so the result can be
  // compared line by line or counted.
  QStringList result;
  for (const QString& line : QString::fromStdString(text).split(u'\n'))
    if (!line.isEmpty() && !line.startsWith(u'#')) result << line;
  return result;
}

// A host of nullptr marks an input that must be refused. For those, the error message must also
// quote the input text, so the user sees what was wrong.
TEST(PrometheusSetting, AddressesAndWhatIsRefused) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    std::uint16_t port;
  } cases[] = {
      {"9464", "127.0.0.1", 9464},  // a bare port stays on this machine
      {" 9464 ", "127.0.0.1", 9464},
      {"127.0.0.1:9464", "127.0.0.1", 9464},
      {"localhost:9100", "127.0.0.1", 9100},
      {"0.0.0.0:9464", "0.0.0.0", 9464},
      {"192.168.1.20:1", "192.168.1.20", 1},
      {"[::1]:9464", "::1", 9464},
      {"0", nullptr, 0},
      {"65536", nullptr, 0},
      {"+9464", nullptr, 0},
      {"-1", nullptr, 0},
      {"94 64", nullptr, 0},
      {"neun", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {":9464", nullptr, 0},
      {"127.0.0.1:http", nullptr, 0},
      {"prometheus.example:9464", nullptr, 0},  // the server binds an address, not a name
      {"300.0.0.1:9464", nullptr, 0},
      {"::1:9464", nullptr, 0},
      {"[::1]9464", nullptr, 0},
      {"[fridge]:9464", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parsePrometheusAddress(QString::fromUtf8(c.text));
    if (!c.host) {
      ASSERT_TRUE(std::holds_alternative<QString>(parsed));
      // A refused case only passes if the message contains the exact text given, spaces and all.
      EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromUtf8(c.text)));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<PrometheusAddress>(parsed)) << std::get<QString>(parsed).toStdString();
    EXPECT_EQ(std::get<PrometheusAddress>(parsed), (PrometheusAddress{QString::fromLatin1(c.host), c.port}));
  }
  // text() puts brackets around an IPv6 host so that the colon before the port cannot be confused
  // with the colons of the address.
  EXPECT_EQ((PrometheusAddress{"::1", 9464}).text(), "[::1]:9464");
  EXPECT_EQ((PrometheusAddress{"127.0.0.1", 9464}).text(), "127.0.0.1:9464");
}

// A missing section, a missing key or an empty value means not serving and no error. An address
// that cannot be parsed gives an error and no address. The "[prometheus]"/"Adresse" case shows
// that section and key are matched regardless of case.
TEST(PrometheusSetting, ReadFromTheSettingsFile) {
  QTemporaryDir dir;
  const struct {
    const char* content;
    bool serves;
    bool error;
  } cases[] = {
      {"", false, false},
      {"[Prometheus]\n", false, false},
      {"[Prometheus]\nadresse=\n", false, false},
      {"[prometheus]\nAdresse=9464\n", true, false},
      {"[Prometheus]\nadresse=fridge:9464\n", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const QString path = dir.filePath(QStringLiteral("velmar.ini"));
    // Every case overwrites the same file, so no earlier content carries over.
    test::writeFile(path, c.content);
    const PrometheusSetting setting = readPrometheusSetting(IniFile(path));
    EXPECT_EQ(setting.address.has_value(), c.serves);
    EXPECT_EQ(!setting.error.isEmpty(), c.error) << setting.error.toStdString();
  }
}

TEST(PrometheusExporter, ServesTheSeriesOverHttpAndPassesPromtool) {
  // The umlaut and the quotes in the logger name test label escaping. Quotes must come out
  // backslash-escaped, as `logger` at 163 spells out.
  PrometheusExporter exporter(QStringLiteral("Kühlschrank \"3\""), anyFreePort());
  ASSERT_EQ(exporter.start(), std::nullopt);
  ASSERT_NE(exporter.port(), 0);

  using Side = Quantity::Side;
  // Raw 40 gives 0 °C, below the lower limit of 2. Of the three crossings that follow, only the
  // two that leave or change an outside side count, which is why excursions_total is expected to
  // be 2.
  exporter.takePoint(point(0, 40));  // 0 °C, below 2
  // out, over to the other side (a second excursion), and back in (none)
  for (auto [side, from] :
       {std::pair{Side::Below, Side::Inside}, {Side::Above, Side::Below}, {Side::Inside, Side::Above}})
    exporter.takeCrossing(LimitCrossing{side, from, 40, point(0, 40).time});
  exporter.takePoint(point(60, 47));  // 3.5 °C
  // The gap raises points_total to 3 and gaps_total to 1 and sets velmar_up to 0. The value of 3.5
  // and the point timestamp of second 60 stay as they were.
  exporter.takePoint(point(120, std::nullopt));
  exporter.readOutStored(QDateTime::fromSecsSinceEpoch(1'799'990'000, Qt::UTC));
  exporter.clockOffset(-2.5);

  const QByteArray scraped = fetch(metricsUrl(exporter));
  ASSERT_FALSE(scraped.isEmpty());
  const QStringList lines = samples(scraped.toStdString());
  const QString logger = QStringLiteral("logger=\"Kühlschrank \\\"3\\\"\"");
  for (const QString& expected : {
           QStringLiteral("velmar_value{%1,unit=\"°C\"} 3.5"),
           QStringLiteral("velmar_raw_value{%1} 47"),
           QStringLiteral("velmar_limit_lower{%1} 2"),
           QStringLiteral("velmar_limit_upper{%1} 8"),
           QStringLiteral("velmar_outside{%1} 0"),
           QStringLiteral("velmar_up{%1} 0"),
           QStringLiteral("velmar_points_total{%1} 3"),
           QStringLiteral("velmar_gaps_total{%1} 1"),
           QStringLiteral("velmar_excursions_total{%1} 2"),
           QStringLiteral("velmar_readouts_total{%1} 1"),
           QStringLiteral("velmar_last_point_timestamp_seconds{%1} 1800000060"),
           QStringLiteral("velmar_last_readout_timestamp_seconds{%1} 1799990000"),
           QStringLiteral("velmar_logger_clock_offset_seconds{%1} -2.5"),
       })
    EXPECT_TRUE(lines.contains(expected.arg(logger))) << expected.arg(logger).toStdString() << "\nin\n"
                                                      << scraped.toStdString();
  // Exactly 13 velmar_ sample lines, so the exposition holds no series beyond the list above.
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^velmar_"))).size(), 13) << scraped.toStdString();

  // promtool reads the scraped exposition from stdin, and exit code 0 means it accepted the
  // format.
  const Finished check = run(QStringLiteral("promtool"), {"check", "metrics"}, scraped);
  EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

TEST(PrometheusExporter, SeriesWhoseQuantityChanges) {
  // Each step is one point; the gauges that stand afterwards, besides the counters.
  Quantity fahrenheit = celsius();
  fahrenheit.unit = QStringLiteral("°F");
  fahrenheit.value1 = -4;
  fahrenheit.value2 = 86;
  fahrenheit.lower.reset();
  const struct {
    const char* what;
    MonitorPoint point;
    QStringList gauges;
  } steps[] = {
      {"before any value, no gauge of a value stands", point(0, std::nullopt), {"velmar_up{logger=\"k\"} 0"}},
      {"raw values only: the unit is empty, no limits",
       point(1, 10, std::nullopt),
       {"velmar_value{logger=\"k\",unit=\"\"} 10", "velmar_raw_value{logger=\"k\"} 10",
        "velmar_outside{logger=\"k\"} 0", "velmar_last_point_timestamp_seconds{logger=\"k\"} 1800000001",
        "velmar_up{logger=\"k\"} 1"}},
      {"a quantity with both limits, above the upper one",
       point(2, 60),
       {"velmar_value{logger=\"k\",unit=\"°C\"} 10", "velmar_raw_value{logger=\"k\"} 60",
        "velmar_limit_lower{logger=\"k\"} 2", "velmar_limit_upper{logger=\"k\"} 8", "velmar_outside{logger=\"k\"} 1",
        "velmar_last_point_timestamp_seconds{logger=\"k\"} 1800000002", "velmar_up{logger=\"k\"} 1"}},
      {"a gap leaves the last value and says the logger is down",
       point(3, std::nullopt),
       {"velmar_value{logger=\"k\",unit=\"°C\"} 10", "velmar_raw_value{logger=\"k\"} 60",
        "velmar_limit_lower{logger=\"k\"} 2", "velmar_limit_upper{logger=\"k\"} 8", "velmar_outside{logger=\"k\"} 1",
        "velmar_last_point_timestamp_seconds{logger=\"k\"} 1800000002", "velmar_up{logger=\"k\"} 0"}},
      {"another unit replaces the old one, a limit taken away is gone",
       point(4, 50, fahrenheit),
       {"velmar_value{logger=\"k\",unit=\"°F\"} 41", "velmar_raw_value{logger=\"k\"} 50",
        "velmar_limit_upper{logger=\"k\"} 8", "velmar_outside{logger=\"k\"} 1",
        "velmar_last_point_timestamp_seconds{logger=\"k\"} 1800000004", "velmar_up{logger=\"k\"} 1"}},
  };
  // exposition() is read directly, so no HTTP server is needed to test which gauges stand.
  PrometheusExporter exporter(QStringLiteral("k"), anyFreePort());  // never started: the metrics are kept all the same
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    exporter.takePoint(step.point);
    QStringList gauges;
    for (const QString& line : samples(exporter.exposition()))
      if (!line.contains(QLatin1String("_total{"))) gauges << line;
    // Both lists are sorted because the test does not depend on the order of series in the
    // exposition.
    gauges.sort();
    QStringList expected = step.gauges;
    expected.sort();
    EXPECT_EQ(gauges, expected);
  }
}

TEST(PrometheusExporter, APortThatIsTakenIsToldAndTheSeriesGoesOn) {
  PrometheusExporter first(QStringLiteral("a"), anyFreePort());
  ASSERT_EQ(first.start(), std::nullopt);
  // The second exporter asks for the port the first one already holds, so its bind must fail.
  PrometheusExporter second(QStringLiteral("b"), {QStringLiteral("127.0.0.1"), first.port()});
  std::optional<QString> error;
  // start() has to report the failure as a returned message, not as an exception.
  ASSERT_NO_THROW(error = second.start());
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->contains(QStringLiteral("127.0.0.1:%1").arg(first.port()))) << error->toStdString();
  EXPECT_TRUE(error->contains(QStringLiteral("belegt"))) << error->toStdString();
  EXPECT_FALSE(second.serving());
  // After a failed start, port() is 0 and serving() is false. The exporter still keeps metrics, as
  // the next lines show.
  EXPECT_EQ(second.port(), 0);

  ASSERT_NO_THROW(second.takePoint(point(0, 47)));
  EXPECT_TRUE(samples(second.exposition()).contains(QStringLiteral("velmar_raw_value{logger=\"b\"} 47")));
  // the one that holds the port serves on, its own series only
  EXPECT_TRUE(fetch(metricsUrl(first)).contains("logger=\"a\""));
  // The two exporters share no series: the one that serves exposes only its own logger label.
  EXPECT_FALSE(fetch(metricsUrl(first)).contains("logger=\"b\""));
}

TEST(PrometheusExporter, AnAddressThisMachineDoesNotHaveIsTold) {
  // TEST-NET-1 is reserved for documentation and is on no machine
  PrometheusExporter exporter(QStringLiteral("a"), {QStringLiteral("192.0.2.1"), 9464});
  std::optional<QString> error;
  ASSERT_NO_THROW(error = exporter.start());
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->contains(QStringLiteral("192.0.2.1:9464"))) << error->toStdString();
  EXPECT_TRUE(error->contains(QStringLiteral("hat der Rechner nicht"))) << error->toStdString();
  EXPECT_FALSE(exporter.serving());
}

// A real Prometheus on a free loopback port in a temp folder, scraping the
// exporter every second and evaluating `rules` every second.
class PrometheusServer {
 public:
  // The temp folder holds the rules, the config, the TSDB data and the log, and it is constructed
  // before process_. The server listens on a separate free loopback port and scrapes only the
  // exporter's port.
  PrometheusServer(std::uint16_t target, const QByteArray& rules) : port_(test::freePort()) {
    test::writeFile(dir_.filePath(QStringLiteral("rules.yml")), rules);
    test::writeFile(dir_.filePath(QStringLiteral("prometheus.yml")),
                    QStringLiteral("global:\n"
                                   "  scrape_interval: 1s\n"
                                   "  evaluation_interval: 1s\n"
                                   "rule_files: [rules.yml]\n"
                                   "scrape_configs:\n"
                                   "  - job_name: velmar\n"
                                   "    static_configs:\n"
                                   "      - targets: ['127.0.0.1:%1']\n")
                        .arg(target)
                        .toUtf8());
    process_.setWorkingDirectory(dir_.path());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Because the channels are merged, stdout and stderr both go to this log, which the assertions
    // print on failure.
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("prometheus.log")));
    process_.start(QStringLiteral("prometheus"),
                   {QStringLiteral("--config.file=") + dir_.filePath(QStringLiteral("prometheus.yml")),
                    QStringLiteral("--storage.tsdb.path=") + dir_.filePath(QStringLiteral("data")),
                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_)});
  }
  ~PrometheusServer() {
    // The server first gets a chance to stop cleanly and is killed only after 10 seconds. The
    // destructor body ends the process before the members are destroyed, and dir_ goes last
    // because it was declared first.
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  PrometheusServer(const PrometheusServer&) = delete;
  PrometheusServer& operator=(const PrometheusServer&) = delete;

  // Returns the "data" object of an HTTP API reply. A failed fetch yields an empty byte array,
  // which parses to an empty object, so callers see empty results instead of errors.
  QJsonObject api(const QString& path) const {
    return QJsonDocument::fromJson(fetch(QStringLiteral("http://127.0.0.1:%1/api/v1/%2").arg(port_).arg(path)))
        .object()
        .value(QStringLiteral("data"))
        .toObject();
  }
  QByteArray log() const { return test::readFile(dir_.filePath(QStringLiteral("prometheus.log"))); }

 private:
  QTemporaryDir dir_;
  std::uint16_t port_;
  QProcess process_;
};

TEST(PrometheusExporter, ARealPrometheusScrapesTheValueAndFiresOnALimit) {
  PrometheusExporter exporter(QStringLiteral("Kühlschrank 3"), anyFreePort());
  ASSERT_EQ(exporter.start(), std::nullopt);
  exporter.takePoint(point(0, 47));  // 3.5 °C, inside
  // The rule has no `for`, so the alert fires at the first evaluation in which velmar_outside
  // equals 1.
  PrometheusServer prometheus(exporter.port(),
                              "groups:\n"
                              "  - name: velmar\n"
                              "    rules:\n"
                              "      - alert: Outside\n"
                              "        expr: velmar_outside == 1\n");

  QJsonObject sample;
  // Polls until Prometheus has scraped the exporter at least once and the instant query returns a
  // series, or 30 seconds pass.
  const bool scraped = test::waitUntil(
      [&] {
        const QJsonArray result =
            prometheus.api(QStringLiteral("query?query=velmar_raw_value")).value("result").toArray();
        sample = result.isEmpty() ? QJsonObject() : result.first().toObject();
        return !sample.isEmpty();
      },
      30s);
  ASSERT_TRUE(scraped) << prometheus.log().toStdString();
  // An instant-query sample is a [timestamp, "value"] pair, so element 1 is compared as a string.
  EXPECT_EQ(sample.value("value").toArray().at(1).toString(), "47");
  EXPECT_EQ(sample.value("metric").toObject().value("logger").toString(), QStringLiteral("Kühlschrank 3"));
  // While the value is inside its limits, no alert is pending or firing.
  EXPECT_TRUE(prometheus.api(QStringLiteral("alerts")).value("alerts").toArray().isEmpty());

  // Raw 70 is 15 °C, above the upper limit of 8, so the next scrape reads velmar_outside as 1.
  exporter.takePoint(point(60, 70));  // 15 °C, above 8
  const auto firing = [&] {
    for (const QJsonValue alert : prometheus.api(QStringLiteral("alerts")).value("alerts").toArray())
      if (alert.toObject().value("state").toString() == "firing") return true;
    return false;
  };
  EXPECT_TRUE(test::waitUntil(firing, 30s)) << prometheus.log().toStdString();
}

TEST(PrometheusPackaging, TheShippedAlertRulesPassPromtool) {
  // promtool checks the shipped rule file. The loop after it only tests that the three alert names
  // occur somewhere in its text.
  const Finished check = run(QStringLiteral("promtool"), {"check", "rules", sourceFile("packaging/velmar-alerts.yml")});
  EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
  for (const char* alert : {"VelmarOutsideLimits", "VelmarDown", "VelmarNoReadOut24h"})
    EXPECT_TRUE(test::readFile(sourceFile("packaging/velmar-alerts.yml")).contains(alert)) << alert;
}

TEST(PrometheusPackaging, TheDashboardAsksOnlyForMetricsTheExporterServes) {
  PrometheusExporter exporter(QStringLiteral("k"), anyFreePort());
  // A point, a readout and a clock offset are all given so that every one of the 13 metrics has a
  // TYPE line.
  exporter.takePoint(point(0, 47));
  exporter.readOutStored(QDateTime::currentDateTimeUtc());
  exporter.clockOffset(1);
  std::set<QString> served;
  // MultilineOption makes ^ match at the start of every line of the exposition, not only at the
  // start of the text.
  static const QRegularExpression typeLine(QStringLiteral("^# TYPE (\\w+) "), QRegularExpression::MultilineOption);
  for (const auto& match : typeLine.globalMatch(QString::fromStdString(exporter.exposition())))
    served.insert(match.captured(1));
  ASSERT_EQ(served.size(), 13u);

  const QJsonDocument dashboard = QJsonDocument::fromJson(test::readFile(sourceFile("packaging/velmar-grafana.json")));
  ASSERT_TRUE(dashboard.isObject());
  std::set<QString> asked;
  // A std::function lets the lambda call itself while it walks every nested array and object of
  // the dashboard.
  std::function<void(const QJsonValue&)> visit = [&](const QJsonValue& value) {
    if (value.isArray())
      for (const QJsonValue item : value.toArray()) visit(item);
    if (!value.isObject()) return;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      // Metric names are collected only from "expr" and "query" strings. The walk still descends
      // into every value, wherever those keys sit.
      if (it.key() == QLatin1String("expr") || it.key() == QLatin1String("query")) {
        static const QRegularExpression name(QStringLiteral("\\bvelmar_\\w+"));
        for (const auto& match : name.globalMatch(it.value().toString())) asked.insert(match.captured());
      }
      visit(it.value());
    }
  };
  visit(dashboard.object());
  // If the scan found no names, the check below would pass without testing anything, so an empty
  // set fails here.
  ASSERT_FALSE(asked.empty());
  for (const QString& metric : asked) EXPECT_TRUE(served.count(metric)) << metric.toStdString();
}

}  // namespace
}  // namespace velmar
