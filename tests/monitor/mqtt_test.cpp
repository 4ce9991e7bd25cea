// The MQTT publisher: its settings and password file, its messages as
// golden JSON, and the client against a real Mosquitto that each test
// starts on a free loopback port in a temporary folder (with a password
// file, or a TLS certificate from a test CA made with openssl), read by a
// libmosquitto subscriber of the test's own.

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ini_file.h"
#include "flash/read_out_store.h"
#include "monitor/mqtt_client.h"
#include "monitor/mqtt_messages.h"
#include "monitor/mqtt_settings.h"
#include "tests/monitor/fridge.h"
#include "tests/test_support.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// Base topic of every client built by settingsFor; the subtopics the broker tests read (wert,
// alarm, auslesung, status) sit beneath it, as topic() spells out.
constexpr char Topic[] = "velmar/test";

// Counts as success only if the tool ended within 60 s, by a normal exit and with code 0. A
// program that cannot be started or that hangs yields false, so the callers' ASSERTs stop the test
// before it uses half-made files.
bool runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// ---------------------------------------------------------------- settings

TEST(MqttSetting, TheSectionAndWhatIsRefused) {
  // Each case rewrites the same velmar.ini in this folder. The folder is also passed as the
  // working folder, against which relative file names are resolved.
  QTemporaryDir dir;
  const struct {
    const char* content;
    const char* host;  // nullptr: nothing published
    std::uint16_t port;
    const char* topic;
    bool tls, homeAssistant;
    const char* error;  // in the refusal; nullptr: none
  } cases[] = {
      {"", nullptr, 0, "", false, true, nullptr},
      {"[MQTT]\nthema=velmar/x\n", nullptr, 0, "", false, true, nullptr},
      {"[MQTT]\nserver= \n", nullptr, 0, "", false, true, nullptr},
      {"[MQTT]\nserver=127.0.0.1\n", "127.0.0.1", 1883, "velmar/kuehlschrank-3", false, true, nullptr},
      {"[mqtt]\nServer=broker.lan:8883\nTLS=Ja\nthema=labor/k3/\nhomeassistant=NEIN\n", "broker.lan", 8883, "labor/k3",
       true, false, nullptr},
      {"[MQTT]\nserver=[::1]:1884\n", "::1", 1884, "velmar/kuehlschrank-3", false, true, nullptr},
      {"[MQTT]\nserver=fe80::1\n", "fe80::1", 1883, "velmar/kuehlschrank-3", false, true, nullptr},
      {"[MQTT]\nserver=broker:0\n", nullptr, 0, "", false, true, "„0“ ist keine Portnummer"},
      {"[MQTT]\nserver=broker:65536\n", nullptr, 0, "", false, true, "„65536“ ist keine Portnummer"},
      {"[MQTT]\nserver=broker:\n", nullptr, 0, "", false, true, "fehlt die Portnummer"},
      {"[MQTT]\nserver=:1883\n", nullptr, 0, "", false, true, "Rechnername fehlt"},
      {"[MQTT]\nserver=[::1\n", nullptr, 0, "", false, true, "„]“"},
      {"[MQTT]\nserver=b\ntls=vielleicht\n", nullptr, 0, "", false, true, "[MQTT] tls=vielleicht"},
      {"[MQTT]\nserver=b\nthema=velmar/#\n", nullptr, 0, "", false, true, "„+“ und „#“"},
      {"[MQTT]\nserver=b\npasswortdatei=pw\n", nullptr, 0, "", false, true, "nur mit einem Benutzer"},
  };
  // The cases cover what readMqttSettings accepts. An empty file, no server or a blank server
  // leaves MQTT off with no error. Section and key names match regardless of case, "Ja" and "NEIN"
  // set the flags, and a trailing slash is dropped from the topic. Port 1883 is the default, also
  // for a bare IPv6 address, whose colons are not read as a port separator; a bracketed address
  // may carry a port. Every refusal leaves settings empty and names the fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const QString path = dir.filePath(QStringLiteral("velmar.ini"));
    test::writeFile(path, c.content);
    // The logger name "Kühlschrank 3" is what the default topic velmar/kuehlschrank-3 comes from
    // when no thema is given.
    const MqttSetting setting = readMqttSettings(IniFile(path), QStringLiteral("Kühlschrank 3"), dir.path());
    EXPECT_EQ(setting.settings.has_value(), c.host != nullptr);
    if (c.error) {
      // Only a fragment of the refusal is checked, so the wording around it may change without
      // breaking the test.
      EXPECT_TRUE(setting.error.contains(QString::fromUtf8(c.error))) << setting.error.toStdString();
    } else {
      EXPECT_EQ(setting.error, QString());
    }
    // Refused and switched-off cases have nothing more to compare.
    if (!setting.settings) continue;
    EXPECT_EQ(setting.settings->host, QString::fromUtf8(c.host));
    EXPECT_EQ(setting.settings->port, c.port);
    EXPECT_EQ(setting.settings->topic, QString::fromUtf8(c.topic));
    EXPECT_EQ(setting.settings->tls, c.tls);
    EXPECT_EQ(setting.settings->homeAssistant, c.homeAssistant);
  }
}

TEST(MqttSetting, FilesAreTakenFromTheWorkingFolder) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmar.ini"));
  // The relative passwortdatei must come back resolved against the folder passed in, while the
  // absolute cafile is kept as written.
  test::writeFile(path, "[MQTT]\nserver=b\nbenutzer=labor\npasswortdatei=mqtt.pw\ncafile=/etc/ca.pem\n");
  const MqttSetting setting = readMqttSettings(IniFile(path), QStringLiteral("x"), dir.path());
  ASSERT_TRUE(setting.settings);
  EXPECT_EQ(setting.settings->user, "labor");
  EXPECT_EQ(setting.settings->passwordFile, dir.filePath(QStringLiteral("mqtt.pw")));
  EXPECT_EQ(setting.settings->caFile, "/etc/ca.pem");
  // server() renders host and port for messages. An IPv6 host is put in brackets so that the port
  // after the last colon stays unambiguous: ::1 with 1884 gives [::1]:1884. A default-constructed
  // MqttSettings shows port 1883.
  MqttSettings server;
  server.host = QStringLiteral("broker.lan");
  EXPECT_EQ(server.server(), "broker.lan:1883");
  server.host = QStringLiteral("::1");
  server.port = 1884;
  EXPECT_EQ(server.server(), "[::1]:1884");
}

TEST(MqttSetting, TheDefaultTopicFromTheLoggersName) {
  const struct {
    const char* name;
    const char* topic;
  } cases[] = {
      {"Kühlschrank 3", "velmar/kuehlschrank-3"},
      {"ÄÖÜ straße", "velmar/aeoeue-strasse"},
      {"Labor_A-1", "velmar/labor_a-1"},
      {"Café/Ofen #2", "velmar/cafe-ofen--2"},
      {"温度+", "velmar/---"},
  };
  // Worked rule from these cases: text is lower-cased, ä ö ü become ae oe ue, ß becomes ss and é
  // becomes e. Underscore and hyphen stay, and every other character, including slash, space and
  // hash, turns into one hyphen each. So "Café/Ofen #2" gives cafe-ofen--2, and the three
  // characters of "温度+" give three hyphens.
  for (const auto& c : cases) EXPECT_EQ(defaultMqttTopic(QString::fromUtf8(c.name)), c.topic) << c.name;
}

TEST(MqttPassword, OnlyFromAFileForItsOwnerAlone) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo"));
  // The FIFO is made up front for the last check. Opening it for reading would block until a
  // writer came, so readMqttPassword has to see that it is not a regular file before it reads.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    const char* content;  // nullptr: no file
    mode_t mode;
    const char* password;  // nullptr: refused
    std::vector<const char*> told;
  } cases[] = {
      {"geheim\n", 0600, "geheim", {}},
      {"geheim\r\nzweite Zeile\n", 0400, "geheim", {}},
      {"ohne Zeilenende", 0600, "ohne Zeilenende", {}},
      {"geheim\n", 0644, nullptr, {"0644", "zu offen", "chmod 600"}},
      {"geheim\n", 0640, nullptr, {"0640", "chmod 600"}},
      {"geheim\n", 0604, nullptr, {"0604"}},
      {"geheim\n", 0620, nullptr, {"0620"}},
      {"\n", 0600, nullptr, {"leer"}},
      {nullptr, 0, nullptr, {"nicht vorhanden"}},
  };
  // Each case gets its own file (pw0, pw1, …), so a mode set for one case cannot carry over into
  // the next.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(number);
    const QString path = dir.filePath(QStringLiteral("pw%1").arg(number++));
    if (c.content) {
      test::writeFile(path, c.content);
      // chmod runs after writing, so the mode is exact whatever the process umask is. 0600 and
      // 0400 pass; any bit for group or others is refused, and the refusal quotes the octal mode
      // and chmod 600. Only the first line is the password, with \n or \r\n stripped; a file
      // without a line end is taken whole, and an empty first line is refused.
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
    }
    // The result is a variant: the password bytes on success, or a message on refusal.
    const auto read = readMqttPassword(path);
    if (c.password) {
      ASSERT_TRUE(std::holds_alternative<QByteArray>(read)) << std::get<QString>(read).toStdString();
      EXPECT_EQ(std::get<QByteArray>(read), c.password);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<QString>(read));
    const QString told = std::get<QString>(read);
    // A refusal must name the file but never echo its contents, which is checked against the
    // password text itself.
    EXPECT_TRUE(told.contains(path)) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("geheim"))) << told.toStdString();
    for (const char* part : c.told) EXPECT_TRUE(told.contains(QString::fromUtf8(part))) << told.toStdString();
  }
  // A FIFO is refused without waiting for a writer.
  const auto read = readMqttPassword(fifo);
  ASSERT_TRUE(std::holds_alternative<QString>(read));
  EXPECT_TRUE(std::get<QString>(read).contains(QStringLiteral("keine gewöhnliche Datei")));
}

// ---------------------------------------------------------------- messages

using test::celsius;

// The Points case expects raw 3 to print as exactly 0.3, so the JSON may not carry a
// floating-point remainder from the step arithmetic.
Quantity tenths() {  // 0,1 a step, where the arithmetic lands beside the decimal
  Quantity quantity;
  quantity.unit = QStringLiteral("%");
  quantity.value2 = 12.7;
  return quantity;
}

// A fixed day with an explicit UTC offset (one hour by default), so the ISO time in the expected
// JSON does not depend on the machine's zone; for example, at(7, 0, 0, -12600) prints as
// 07:00:00-03:30.
QDateTime at(int hour, int minute, int second, int offsetSeconds = 3600) {
  return QDateTime(QDate(2026, 12, 15), QTime(hour, minute, second), Qt::OffsetFromUTC, offsetSeconds);
}

TEST(MqttMessages, Points) {
  using Side = Quantity::Side;
  const struct {
    MonitorPoint point;
    const char* json;
  } cases[] = {
      {{at(13, 5, 6), 47, celsius(), Side::Inside},
       R"({"einheit":"°C","roh":47,"wert":3.5,"zeit":"2026-12-15T13:05:06+01:00","zustand":"innen"})"},
      {{at(13, 5, 6), 60, celsius(), Side::Above},
       R"({"einheit":"°C","roh":60,"wert":10,"zeit":"2026-12-15T13:05:06+01:00","zustand":"ueber"})"},
      {{at(13, 5, 6), 39, celsius(), Side::Below},
       R"({"einheit":"°C","roh":39,"wert":-0.5,"zeit":"2026-12-15T13:05:06+01:00","zustand":"unter"})"},
      {{at(13, 5, 6), std::nullopt, celsius(), Side::Inside},
       R"({"einheit":"°C","roh":null,"wert":null,"zeit":"2026-12-15T13:05:06+01:00","zustand":"luecke"})"},
      {{at(13, 5, 6), 47, std::nullopt, Side::Inside},
       R"({"einheit":"","roh":47,"wert":47,"zeit":"2026-12-15T13:05:06+01:00","zustand":"innen"})"},
      {{at(7, 0, 0, -(3 * 3600 + 1800)), 3, tenths(), Side::Inside},
       R"({"einheit":"%","roh":3,"wert":0.3,"zeit":"2026-12-15T07:00:00-03:30","zustand":"innen"})"},
      {{at(12, 5, 6, 0), 0, std::nullopt, Side::Inside},
       R"({"einheit":"","roh":0,"wert":0,"zeit":"2026-12-15T12:05:06+00:00","zustand":"innen"})"},
  };
  // Worked values for celsius(), 0.5 a raw step from -20: raw 47 is 3.5 (inside 2..8), raw 60 is
  // 10 (above) and raw 39 is -0.5 (below). A missing raw value gives nulls and the state luecke,
  // whatever side is passed. Without a quantity the raw value is repeated as wert with an empty
  // unit. The expected strings have their keys in alphabetical order.
  for (const auto& c : cases) EXPECT_EQ(pointMessage(c.point).toStdString(), c.json);
}

TEST(MqttMessages, CrossingsCarryWhatTheAlarmProgramIsTold) {
  using Side = Quantity::Side;
  Quantity noLower = celsius();
  // Without a lower limit, the third case shows that the reported limit is the one crossed back
  // from (upper, 8).
  noLower.lower.reset();
  const struct {
    LimitCrossing crossing;
    Quantity quantity;
    const char* json;
  } cases[] = {
      {{Side::Above, Side::Inside, 60, at(13, 5, 6)},
       celsius(),
       R"({"einheit":"°C","grenze":8,"wert":10,"zeit":"2026-12-15T13:05:06+01:00","zustand":"ueber"})"},
      // After an alarm delay: when it went beyond the limit.
      {{Side::Below, Side::Inside, 39, at(13, 10, 0), at(13, 7, 0)},
       celsius(),
       R"({"einheit":"°C","grenze":2,"wert":-0.5,"zeit":"2026-12-15T13:07:00+01:00","zustand":"unter"})"},
      // Back inside: the limit it had crossed.
      {{Side::Inside, Side::Above, 53, at(13, 20, 0)},
       noLower,
       R"({"einheit":"°C","grenze":8,"wert":6.5,"zeit":"2026-12-15T13:20:00+01:00","zustand":"zurueck"})"},
  };
  // Worked: going Above from Inside at raw 60 reports grenze 8 and wert 10. The delayed case
  // passes a fifth field, the moment the value went beyond the limit, and zeit takes that 13:07
  // rather than 13:10. Returning to Inside gives zustand zurueck, with raw 53 = 6.5.
  for (const auto& c : cases) EXPECT_EQ(alarmMessage(c.crossing, c.quantity).toStdString(), c.json);
}

// Local time in a zone of its own for as long as it lives, so that dates
// the recording has in wall time come out with a known offset.
class LocalZone {
 public:
  // Records whether TZ was set and to what, so the destructor can restore the exact environment.
  // tzset makes the C library re-read TZ at once rather than keep its cached zone.
  explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), before_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    ::tzset();
  }
  // Puts the zone back, since later tests in the same process would otherwise see Berlin local
  // time.
  ~LocalZone() {
    if (had_)
      qputenv("TZ", before_);
    else
      qunsetenv("TZ");
    ::tzset();
  }

 private:
  // Tells an unset TZ apart from one set to an empty value, which before_ alone could not do.
  bool had_;
  QByteArray before_;
};

TEST(MqttMessages, AReadOutSummedUp) {
  // capturedAt is built in Qt::LocalTime, so the zone must be fixed first for +01:00 (Berlin in
  // December) to show in erster, letzter and zeit.
  LocalZone zone("Europe/Berlin");
  // Tuesday 15.12.2026, one sample a minute from 13:00: 5,0 °C, twice above
  // 8 °C, once below 2 °C, and back.
  QByteArray stream;
  const int samples[] = {50, 60, 61, 40, 50};
  // Each iteration appends four bytes; five iterations make 20, the bytes value in every expected
  // message.
  for (int minute = 0; minute < 5; ++minute)
    stream += test::bytes({0xE0 + 2, 0xC0 + 13, 0x80 + minute, samples[minute]});
  StoredReadOut stored;
  stored.capturedAt = QDateTime(QDate(2026, 12, 15), QTime(13, 10), Qt::LocalTime);
  stored.archivedAs = QStringLiteral("/home/labor/archiv/2026-12-15_13-10-00.pda");
  stored.index = RecordingIndex::ofBytes(stream);
  // The index is built from the bytes, and times anchors them to the capture moment in wall
  // seconds.
  stored.times = RecordingTimes(stored.index, toWallSeconds(stored.capturedAt));

  Quantity falling = celsius();  // the largest raw value is the smallest in the unit
  // Swapping the end values inverts the scale, so raw r maps to 30 - r/2.
  std::swap(falling.value1, falling.value2);
  falling.lower.reset();
  falling.upper = 20;

  const struct {
    std::optional<Quantity> quantity;
    bool indexed;
    const char* json;
  } cases[] = {
      {celsius(), true,
       R"({"archiv":"2026-12-15_13-10-00.pda","bytes":20,"einheit":"°C","erster":"2026-12-15T13:00:00+01:00",)"
       R"("intervall_s":60,"letzter":"2026-12-15T13:04:00+01:00","max":10.5,"min":0,"mittel":6.1,"obergrenze":8,)"
       R"("ueber_obergrenze_s":120,"ueberschreitungen":2,"unter_untergrenze_s":60,"untergrenze":2,"werte":5,)"
       R"("zeit":"2026-12-15T13:10:00+01:00"})"},
      // 30 - (raw / 2): raw 61 is 0 °C, raw 40 is 10,5 °C; no lower limit.
      {falling, true,
       R"({"archiv":"2026-12-15_13-10-00.pda","bytes":20,"einheit":"°C","erster":"2026-12-15T13:00:00+01:00",)"
       R"("intervall_s":60,"letzter":"2026-12-15T13:04:00+01:00","max":10,"min":-0.5,"mittel":3.9,"obergrenze":20,)"
       R"("ueber_obergrenze_s":0,"ueberschreitungen":0,"unter_untergrenze_s":null,"untergrenze":null,"werte":5,)"
       R"("zeit":"2026-12-15T13:10:00+01:00"})"},
      {std::nullopt, true,
       R"({"archiv":"2026-12-15_13-10-00.pda","bytes":20,"einheit":"","erster":"2026-12-15T13:00:00+01:00",)"
       R"("intervall_s":60,"letzter":"2026-12-15T13:04:00+01:00","max":61,"min":40,"mittel":52.2,"obergrenze":null,)"
       R"("ueber_obergrenze_s":null,"ueberschreitungen":null,"unter_untergrenze_s":null,"untergrenze":null,)"
       R"("werte":5,"zeit":"2026-12-15T13:10:00+01:00"})"},
      // Memory ran out for the index: what the read-out itself tells.
      {celsius(), false,
       R"({"archiv":"2026-12-15_13-10-00.pda","bytes":20,"einheit":"°C","erster":null,"intervall_s":null,)"
       R"("letzter":null,"max":null,"min":null,"mittel":null,"obergrenze":8,"ueber_obergrenze_s":null,)"
       R"("ueberschreitungen":null,"unter_untergrenze_s":null,"untergrenze":2,"werte":null,)"
       R"("zeit":"2026-12-15T13:10:00+01:00"})"},
  };
  // Worked for celsius(): raw 50, 60, 61, 40, 50 give 5, 10, 10.5, 0, 5, so max is 10.5, min is 0
  // and the mean is 30.5/5 = 6.1. With samples 60 s apart, two samples above 8 give 120 s and one
  // below 2 gives 60 s. For falling the values are 5, 0, -0.5, 10, 5, so the mean is 19.5/5 = 3.9
  // and nothing exceeds 20. Without a quantity the raw mean is 261/5 = 52.2 and the limit fields
  // are null.
  for (const auto& c : cases) {
    // Each case copies stored, so resetting the index for one case leaves the others indexed.
    // Without an index only the archive name, byte count, unit, limits and capture time remain;
    // the statistics are null.
    StoredReadOut readOut = stored;
    if (!c.indexed) readOut.index.reset();
    // The byte count is passed separately, which is why it survives when there is no index.
    EXPECT_EQ(readOutMessage(readOut, std::size_t(stream.size()), c.quantity).toStdString(), c.json);
  }
}

TEST(MqttMessages, HomeAssistantDiscovery) {
  // Builds the expected discovery JSON around the two parts that vary by quantity. The rest stays
  // fixed: availability from status, state and attributes from wert, and value_template picking
  // the wert field.
  const auto config = [](const char* deviceClass, const char* unit) {
    return QByteArray(R"({"availability_topic":"velmar/kuehlschrank-3/status",)") + deviceClass +
           R"("json_attributes_topic":"velmar/kuehlschrank-3/wert","name":"Kühlschrank 3",)"
           R"("state_class":"measurement","state_topic":"velmar/kuehlschrank-3/wert",)"
           R"("unique_id":"velmar_kuehlschrank-3",)" +
           unit + R"("value_template":"{{ value_json.wert }}"})";
  };
  const struct {
    std::optional<Quantity> quantity;
    QByteArray json;
  } cases[] = {
      {celsius(), config(R"("device_class":"temperature",)", R"("unit_of_measurement":"°C",)")},
      {tenths(), config("", R"("unit_of_measurement":"%",)")},
      {std::nullopt, config("", "")},
  };
  EXPECT_EQ(homeAssistantTopic(QStringLiteral("velmar/kuehlschrank-3")),
            "homeassistant/sensor/velmar_kuehlschrank-3/config");
  // In the discovery topic, each character outside a kept set becomes an underscore. In
  // "labor/Kühl raum" the slash, the ü and the space each give one, while the hyphen in the first
  // case survives.
  EXPECT_EQ(homeAssistantTopic(QStringLiteral("labor/Kühl raum")), "homeassistant/sensor/labor_K_hl_raum/config");
  // Only the °C quantity adds device_class temperature. A unit adds unit_of_measurement, and with
  // no quantity neither is added.
  for (const auto& c : cases)
    EXPECT_EQ(homeAssistantConfig(QStringLiteral("Kühlschrank 3"), QStringLiteral("velmar/kuehlschrank-3"), c.quantity),
              c.json);
}

// ---------------------------------------------------------------- a real broker

QString userName() {
  // Name of the account running the test, written into the broker's user line; root when the uid
  // has no passwd entry.
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

// A test CA, a server certificate for 127.0.0.1 signed by it, and another CA.
struct TestCertificates {
  // The certificates and keys live in this temporary folder and go away with the struct.
  QTemporaryDir dir;
  QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
  bool make() {
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    test::writeFile(path("ext"), "subjectAltName=IP:127.0.0.1\n");
    return runTool("openssl", QStringList{"req", "-x509"} + key +
                                  QStringList{"-keyout", path("ca.key"), "-out", path("ca.crt"), "-days", "2", "-subj",
                                              "/CN=velmar test CA"}) &&
           runTool("openssl", QStringList{"req", "-x509"} + key +
                                  QStringList{"-keyout", path("other.key"), "-out", path("other.crt"), "-days", "2",
                                              "-subj", "/CN=another CA"}) &&
           runTool("openssl", QStringList{"req"} + key +
                                  QStringList{"-keyout", path("server.key"), "-out", path("server.csr"), "-subj",
                                              "/CN=127.0.0.1"}) &&
           runTool("openssl",
                   {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                    "-CAcreateserial", "-out", path("server.crt"), "-days", "2", "-extfile", path("ext")});
  }
};

struct BrokerOptions {
  // An empty passwordFile means anonymous clients are allowed. A non-null tls adds cafile,
  // certfile and keyfile from those certificates, which must outlive the Broker.
  QString passwordFile;  // not empty: logins only
  const TestCertificates* tls = nullptr;
};

// Mosquitto on a free loopback port, its configuration and log in a folder
// of its own; stopped by its process id.
class Broker {
 public:
  // The port is chosen once, at construction, so a client can be given it before start() and every
  // restart listens on the same port.
  explicit Broker(BrokerOptions options = {}) : options_(options), port_(test::freePort()) {}
  // Stopping in the destructor keeps a Mosquitto process from outliving its test.
  ~Broker() { stop(); }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  std::uint16_t port() const { return port_; }

  // Starts it (again, on the same port) and waits until it listens.
  bool start() {
    // The configuration is written anew on each start. The listener is loopback only, and with
    // persistence off, retained messages live only as long as this process. The log goes to the
    // folder that connections() reads.
    QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\nuser %2\nlog_dest file %3\n")
                         .arg(port_)
                         .arg(userName(), dir_.filePath(QStringLiteral("mosquitto.log")));
    config += options_.passwordFile.isEmpty()
                  ? QStringLiteral("allow_anonymous true\n")
                  : QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(options_.passwordFile);
    if (options_.tls)
      config +=
          QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
              .arg(options_.tls->path("ca.crt"), options_.tls->path("server.crt"), options_.tls->path("server.key"));
    test::writeFile(dir_.filePath(QStringLiteral("m.conf")), config.toUtf8());
    process_.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", dir_.filePath(QStringLiteral("m.conf"))});
    if (!process_.waitForStarted()) return false;
    // Waits until the port accepts connections or the process has exited, then requires that it is
    // still running. A broker that rejected its configuration therefore returns false instead of
    // waiting out the timeout.
    return test::waitUntil([&] { return test::listening(port_) || process_.state() != QProcess::Running; }) &&
           process_.state() == QProcess::Running;
  }
  // How many connections were made to it, as its log says: a TLS handshake
  // that fails early is logged as a failed "Client connection" alone.
  int connections() const {
    const QByteArray log = test::readFile(dir_.filePath(QStringLiteral("mosquitto.log")));
    // The log only grows across restarts, so callers compare this count against one taken earlier.
    return int(log.count("New connection from") + log.count("Client connection from"));
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // On Unix kill() sends SIGKILL, so the broker ends without closing connections cleanly, as in
    // a crash. waitForFinished reaps it before the port is used again.
    process_.kill();
    process_.waitForFinished();
  }

 private:
  BrokerOptions options_;
  std::uint16_t port_;
  // Holds m.conf and mosquitto.log, apart from any other broker's files.
  QTemporaryDir dir_;
  QProcess process_;
};

struct Received {
  // One delivered message as the subscriber saw it; the retain flag lets tests tell retained
  // copies apart from live ones.
  QByteArray topic, payload;
  bool retained;
};

// A subscriber on its own libmosquitto thread; it connects again by itself
// and subscribes anew after the broker was away.
class Subscriber {
 public:
  struct Login {
    QByteArray user, password;
    QString caFile;
  };
  // Only the pointer is kept in topic_, so the string must outlive the subscriber; every caller
  // passes a literal.
  Subscriber(std::uint16_t port, const char* topic, const Login& login = {}) : topic_(topic) {
    mosquitto_lib_init();
    // A clean session, with this object as user data that the C callbacks cast back.
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!login.user.isEmpty()) mosquitto_username_pw_set(mosq_, login.user.constData(), login.password.constData());
    if (!login.caFile.isEmpty())
      mosquitto_tls_set(mosq_, QFile::encodeName(login.caFile).constData(), nullptr, nullptr, nullptr, nullptr);
    // The reconnect delay is fixed at 1 s without backoff, so after a broker restart the
    // subscriber is back within about a second.
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int code) {
      // Subscribes at QoS 1 after each successful connect. With a clean session the broker forgets
      // subscriptions, so this is what renews them after a restart.
      if (code == 0) mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->topic_, 1);
    });
    mosquitto_subscribe_callback_set(
        mosq_, [](mosquitto*, void* self, int, int, const int*) { ++static_cast<Subscriber*>(self)->subscriptions_; });
    // Runs on the libmosquitto thread, hence the mutex around received_. The payload is copied
    // because libmosquitto owns that buffer only for the length of the callback.
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* message) {
      auto* subscriber = static_cast<Subscriber*>(self);
      std::lock_guard lock(subscriber->mutex_);
      subscriber->received_.push_back({message->topic,
                                       QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                                       message->retain});
    });
    // Asynchronous connect plus a loop thread: the constructor returns at once and the loop
    // retries failed connections, so callers wait with waitSubscribed.
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 10);
    mosquitto_loop_start(mosq_);
  }
  ~Subscriber() {
    // Disconnecting first lets loop_stop, called without force, wait for the thread to end;
    // destroy comes only after the thread has stopped.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  int subscriptions() const { return subscriptions_; }
  bool waitSubscribed(int times = 1) {
    return test::waitUntil([&] { return subscriptions_ >= times; });
  }
  // Returns a copy taken under the lock, so callers iterate without racing the callback.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // The payloads that came under this topic, in their order.
  std::vector<QByteArray> payloads(const QString& topic) const {
    std::vector<QByteArray> result;
    for (const Received& message : received())
      if (message.topic == topic.toUtf8()) result.push_back(message.payload);
    return result;
  }
  // Polls until at least count payloads have arrived on topic, or returns false once limit has
  // passed.
  bool waitFor(const QString& topic, std::size_t count, std::chrono::milliseconds limit = 10s) const {
    return test::waitUntil([&] { return payloads(topic).size() >= count; }, limit);
  }

 private:
  const char* topic_;
  mosquitto* mosq_;
  // Atomic because the callback increments it on the loop thread while the test thread reads it.
  std::atomic<int> subscriptions_ = 0;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

MqttSettings settingsFor(std::uint16_t port) {
  // Plain settings on loopback: no user, no TLS and other fields at their defaults.
  MqttSettings settings;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = port;
  settings.topic = QLatin1String(Topic);
  return settings;
}
// For example, topic("wert") gives velmar/test/wert.
QString topic(const char* subtopic) { return QStringLiteral("%1/%2").arg(QLatin1String(Topic), subtopic); }

// The retained status a new subscriber finds.
QByteArray retainedStatus(std::uint16_t port, const Subscriber::Login& login = {}) {
  // A new subscriber receives only the retained status, so its first payload is what the broker
  // keeps; the result is empty if nothing arrives within 5 s.
  Subscriber fresh(port, "velmar/test/status", login);
  if (!fresh.waitFor(topic("status"), 1, 5s)) return {};
  return fresh.payloads(topic("status")).front();
}

TEST(MqttBroker, PointsCrossingsAndReadOutsReachIt) {
  Broker broker;
  ASSERT_TRUE(broker.start());
  Subscriber subscriber(broker.port(), "velmar/test/#");
  // The subscriber is up before the client exists, since non-retained QoS 0 messages reach only
  // clients already subscribed.
  ASSERT_TRUE(subscriber.waitSubscribed());

  MqttClient client(settingsFor(broker.port()));
  QSignalSpy problems(&client, &MqttClient::problem);
  std::vector<QByteArray> points;
  for (int i = 0; i < 5; ++i) {
    points.push_back(pointMessage({at(13, 5, i), std::uint8_t(50 + i), celsius(), Quantity::Side::Inside}));
    // The points are retained at QoS 0, the alarm is not retained at QoS 1, and the read-out is
    // retained at QoS 1.
    client.publish(MqttValueSubtopic, points.back(), 0, true);
  }
  const QByteArray alarm = alarmMessage({Quantity::Side::Above, Quantity::Side::Inside, 60, at(13, 6, 0)}, celsius());
  client.publish(MqttAlarmSubtopic, alarm, 1, false);
  client.publish(MqttReadOutSubtopic, "{}", 1, true);

  // Waits for the read-out, which was published last, before comparing the others.
  ASSERT_TRUE(subscriber.waitFor(topic("auslesung"), 1));
  EXPECT_EQ(subscriber.payloads(topic("wert")), points);
  EXPECT_EQ(subscriber.payloads(topic("alarm")), std::vector<QByteArray>{alarm});
  // The client publishes online to status by itself once it is connected.
  EXPECT_EQ(subscriber.payloads(topic("status")), std::vector<QByteArray>{"online"});
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(problems.count(), 0);
  // Retained: what a newcomer finds.
  Subscriber newcomer(broker.port(), "velmar/test/wert");
  ASSERT_TRUE(newcomer.waitFor(topic("wert"), 1));
  // A newcomer receives only the last retained point, the fifth, not the whole series.
  EXPECT_EQ(newcomer.payloads(topic("wert")).front(), points.back());
  EXPECT_EQ(retainedStatus(broker.port()), "online");
}

TEST(MqttBroker, FinishHandsOverWhatWaitsAndLeavesTheStatusOffline) {
  Broker broker;
  ASSERT_TRUE(broker.start());
  Subscriber subscriber(broker.port(), "velmar/test/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  {
    // Published and finished before the connection is even made.
    MqttClient client(settingsFor(broker.port()));
    // Everything here is queued before any connection exists. finish() has to connect, deliver the
    // announcement and the twenty points in order, and then leave status offline.
    client.announce(homeAssistantTopic(Topic), "{\"name\":\"test\"}");
    for (int i = 0; i < 20; ++i) client.publish(MqttValueSubtopic, QByteArray::number(i), 0, false);
    client.finish();
    EXPECT_FALSE(client.connected());
    // After finish a publish is dropped, which is why the expected list ends at 19.
    client.publish(MqttValueSubtopic, "after", 0, false);  // goes nowhere
  }
  std::vector<QByteArray> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(QByteArray::number(i));
  // Waits for both status messages, online and then offline, which frame the series.
  ASSERT_TRUE(subscriber.waitFor(topic("status"), 2));
  EXPECT_EQ(subscriber.payloads(topic("wert")), expected);
  EXPECT_EQ(subscriber.payloads(topic("status")), (std::vector<QByteArray>{"online", "offline"}));
  EXPECT_EQ(retainedStatus(broker.port()), "offline");
  Subscriber discovery(broker.port(), "homeassistant/#");
  // The announcement went out retained, so a subscriber arriving after the client is gone still
  // gets it.
  ASSERT_TRUE(discovery.waitFor(homeAssistantTopic(Topic), 1));
  EXPECT_EQ(discovery.received().front().payload, "{\"name\":\"test\"}");
  EXPECT_TRUE(discovery.received().front().retained);
}

TEST(MqttBroker, WhatWaitsWhileItIsAwayGoesOutInOrderOnceItIsBackOldestDropped) {
  // The port is reserved but nothing listens on it, so the client's first attempt is refused.
  Broker broker;  // not yet running
  MqttClient client(settingsFor(broker.port()));
  QSignalSpy problems(&client, &MqttClient::problem);
  // The first attempt has failed; the next one is a second away.
  ASSERT_TRUE(test::waitUntil([&] { return problems.count() > 0; }));
  EXPECT_TRUE(problems.front().front().toString().contains(QStringLiteral("Verbindung abgelehnt")))
      << problems.front().front().toString().toStdString();
  // Publishes 100 more than the queue holds, so the oldest 100 are dropped: with published =
  // MaxQueued + 100, the first expected number is published - MaxQueued + 1 = 101.
  const int published = int(MqttClient::MaxQueued) + 100;
  for (int i = 1; i <= published; ++i) client.publish(MqttValueSubtopic, QByteArray::number(i), 0, false);

  ASSERT_TRUE(broker.start());
  Subscriber subscriber(broker.port(), "velmar/test/wert");
  ASSERT_TRUE(subscriber.waitSubscribed());
  // The subscriber must be in place before the client reconnects, because queued QoS 0 values are
  // not retained; this assert rejects runs where the client won that race.
  ASSERT_FALSE(client.connected()) << "the client came back before the test could listen";
  ASSERT_TRUE(subscriber.waitFor(topic("wert"), MqttClient::MaxQueued, 20s));
  std::vector<QByteArray> expected;
  for (int i = published - int(MqttClient::MaxQueued) + 1; i <= published; ++i)
    expected.push_back(QByteArray::number(i));
  EXPECT_EQ(subscriber.payloads(topic("wert")), expected);
  // Retries while the broker is away add no further problem.
  EXPECT_EQ(problems.count(), 1);  // however often it was tried meanwhile
}

TEST(MqttBroker, KilledAndStartedAgainMidSeriesTheOrderHolds) {
  Broker broker;
  ASSERT_TRUE(broker.start());
  Subscriber subscriber(broker.port(), "velmar/test/wert");
  ASSERT_TRUE(subscriber.waitSubscribed());
  MqttClient client(settingsFor(broker.port()));
  QSignalSpy problems(&client, &MqttClient::problem);
  ASSERT_TRUE(test::waitUntil([&] { return client.connected(); }));

  int sent = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout,
                   [&] { client.publish(MqttValueSubtopic, QByteArray::number(++sent), 0, false); });
  // Every 50 ms, about twenty a second, a new increasing number is published, so order and gaps
  // can be checked afterwards.
  tick.start(50);
  test::idleFor(1s);
  // The broker is killed mid-series, and the client loses its connection at once.
  broker.stop();
  // Lost at once; the attempt a second later fails, the next comes two seconds after that.
  test::idleFor(2s);
  EXPECT_FALSE(client.connected());
  ASSERT_TRUE(broker.start());
  // Snapshot of what the first subscriber got before the outage; later numbers are read from the
  // fresh subscriber, so the two lists are joined without overlap.
  const auto before = subscriber.payloads(topic("wert"));
  Subscriber after(broker.port(), "velmar/test/wert");
  ASSERT_TRUE(after.waitSubscribed());
  ASSERT_FALSE(client.connected()) << "the client came back before the test could listen";
  ASSERT_TRUE(test::waitUntil([&] { return client.connected(); }));
  test::idleFor(1s);
  tick.stop();

  // Waits until the last number published has arrived, so nothing is still on its way when the
  // lists are compared.
  ASSERT_TRUE(test::waitUntil([&] {
    const auto payloads = after.payloads(topic("wert"));
    return !payloads.empty() && payloads.back() == QByteArray::number(sent);
  }));
  std::vector<int> numbers;
  for (const QByteArray& payload : before) numbers.push_back(payload.toInt());
  for (const QByteArray& payload : after.payloads(topic("wert"))) numbers.push_back(payload.toInt());
  // Sorted with no two equal neighbours means strictly increasing: across the restart no message
  // came twice or out of order.
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
              std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
  // Those of the two seconds away came after all, but for what was on the
  // way when the broker died.
  EXPECT_GE(numbers.size(), std::size_t(sent - 3));
  // Told once: the attempt that failed after the connection had worked.
  ASSERT_EQ(problems.count(), 1);
  EXPECT_TRUE(problems.front().front().toString().contains(QStringLiteral("Verbindung abgelehnt")));
}

// Clients for cases that each fail to connect, run side by side: after
// three attempts (0 s, 1 s, 3 s) each has told its problem exactly once,
// and each has gone on trying, which `broker` counts where one listens.
struct FailingCase {
  const char* name;
  MqttSettings settings;
  QByteArray password;
  const char* told;  // in the problem
};

void expectToldOnce(std::vector<FailingCase> cases, const Broker* broker = nullptr) {
  const int connectionsBefore = broker ? broker->connections() : 0;
  std::vector<std::unique_ptr<MqttClient>> clients;
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const FailingCase& c : cases) {
    // MqttClient and QSignalSpy are QObjects and cannot be moved, so the vectors hold them by
    // pointer.
    clients.push_back(std::make_unique<MqttClient>(c.settings, c.password));
    spies.push_back(std::make_unique<QSignalSpy>(clients.back().get(), &MqttClient::problem));
  }
  if (broker) {
    // Each tried at least three times (the retries come after 1 s and 2 s more).
    EXPECT_TRUE(
        test::waitUntil([&] { return broker->connections() - connectionsBefore >= int(3 * cases.size()); }, 15s))
        << broker->connections() - connectionsBefore << " connections";
  } else {
    test::idleFor(3500ms);  // as long as three tries take: time enough for a second word, were one said
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(clients[i]->connected());
    ASSERT_EQ(spies[i]->count(), 1);
    const QString told = spies[i]->front().front().toString();
    EXPECT_TRUE(told.contains(QString::fromUtf8(cases[i].told))) << told.toStdString();
    EXPECT_TRUE(told.contains(cases[i].settings.server())) << told.toStdString();
    if (!cases[i].password.isEmpty()) {
      // The password is looked for as UTF-8 bytes, the form in which it would have leaked.
      EXPECT_FALSE(told.toUtf8().contains(cases[i].password));
    }
  }
}

TEST(MqttBroker, AnAddressWithoutBrokerIsToldOnce) {
  MqttSettings unknown = settingsFor(1883);
  // The .invalid top-level domain is reserved never to resolve, so the name lookup fails reliably
  // before any port is tried.
  unknown.host = QStringLiteral("no-such-host.invalid");
  expectToldOnce({
      {"nothing listens", settingsFor(test::freePort()), {}, "Verbindung abgelehnt"},
      {"no such host", unknown, {}, "„no-such-host.invalid“ gibt es nicht"},
  });
}

TEST(MqttBroker, LoginWithUserAndPassword) {
  QTemporaryDir dir;
  const QString passwords = dir.filePath(QStringLiteral("passwords"));
  // -c creates the file and -b takes the password from the command line. The password holds an
  // umlaut and a space, so it has to reach the broker unchanged as UTF-8.
  ASSERT_TRUE(runTool("mosquitto_passwd", {"-c", "-b", passwords, "labor", "Kühl-1 geheim"}));
  Broker broker({passwords, nullptr});
  ASSERT_TRUE(broker.start());
  const Subscriber::Login login{"labor", "Kühl-1 geheim", {}};
  // Anonymous clients are refused, so the test's own subscriber logs in as well.
  Subscriber subscriber(broker.port(), "velmar/test/#", login);
  ASSERT_TRUE(subscriber.waitSubscribed());

  MqttSettings settings = settingsFor(broker.port());
  settings.user = QStringLiteral("labor");
  {
    MqttClient client(settings, "Kühl-1 geheim");
    client.publish(MqttValueSubtopic, "47", 0, false);
    ASSERT_TRUE(subscriber.waitFor(topic("wert"), 1));
    EXPECT_EQ(subscriber.payloads(topic("wert")).front(), "47");
  }
  // Leaving the scope finished the client, and it left status offline as the retained value.
  EXPECT_EQ(retainedStatus(broker.port(), login), "offline");

  MqttSettings stranger = settings;
  stranger.user = QStringLiteral("fremd");
  expectToldOnce(
      {
          {"wrong password", settings, "Kühl-2 geheim", "Anmeldung abgelehnt"},
          {"unknown user", stranger, "Kühl-1 geheim", "Anmeldung abgelehnt"},
          {"no login", settingsFor(broker.port()), {}, "Anmeldung abgelehnt"},
      },
      &broker);
}

TEST(MqttBroker, TlsOnlyWithAServerCertificateItCanVerify) {
  TestCertificates certificates;
  ASSERT_TRUE(certificates.make());
  // TLS without a password file, using the certificates from make().
  Broker broker({{}, &certificates});
  ASSERT_TRUE(broker.start());
  // The subscriber trusts only the test CA, which signed the broker's certificate.
  const Subscriber::Login login{{}, {}, certificates.path("ca.crt")};
  Subscriber subscriber(broker.port(), "velmar/test/#", login);
  ASSERT_TRUE(subscriber.waitSubscribed());

  MqttSettings settings = settingsFor(broker.port());
  settings.tls = true;
  settings.caFile = certificates.path("ca.crt");
  {
    MqttClient client(settings);
    client.publish(MqttValueSubtopic, "47", 0, false);
    ASSERT_TRUE(subscriber.waitFor(topic("wert"), 1));
  }
  EXPECT_EQ(retainedStatus(broker.port(), login), "offline");

  MqttSettings otherCa = settings;
  otherCa.caFile = certificates.path("other.crt");
  // An empty caFile leaves the client on the system's CAs, which do not include the test CA.
  MqttSettings systemCas = settings;  // which do not know the test CA
  systemCas.caFile.clear();
  // A client without TLS on the TLS listener gets dropped by the server.
  MqttSettings plain = settingsFor(broker.port());
  expectToldOnce(
      {
          {"another CA", otherCa, {}, "TLS-Verbindung gescheitert: certificate verify failed"},
          {"the system's CAs", systemCas, {}, "TLS-Verbindung gescheitert: certificate verify failed"},
          {"without TLS", plain, {}, "Verbindung vom Server getrennt"},
      },
      &broker);
}

TEST(MqttClient, ACaFileThatCannotBeReadIsToldAndNothingIsTried) {
  MqttSettings settings = settingsFor(test::freePort());
  settings.tls = true;
  settings.caFile = QStringLiteral("/nonexistent/ca.crt");
  MqttClient client(settings);
  QSignalSpy problems(&client, &MqttClient::problem);
  // The problem must come within 5 s even though nothing listens on the port.
  ASSERT_TRUE(problems.wait(5000));
  EXPECT_TRUE(problems.front().front().toString().contains(QStringLiteral("cafile /nonexistent/ca.crt")));
  // publish and finish on a client that never got going must still return.
  client.publish(MqttValueSubtopic, "47", 0, false);
  client.finish();
}

// velmar-cli monitor as a service runs it: each point, the crossing and
// the day's read-out reach the broker and /metrics; a broker away for 2 s
// (past the client's first try to connect again) holds up no point, and
// what came meanwhile follows in order; SIGTERM
// leaves the status offline and the series' closing record in the log.
TEST(MonitorCommand, PublishesWhatItWatchesAndNoBrokerHoldsItUp) {
  Broker broker;
  ASSERT_TRUE(broker.start());
  Subscriber subscriber(broker.port(), "velmar/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  // The simulated logger provides the terminal used as comport. Measurement 42 is above obergrenze
  // 40 (in cm), so every point is ueber and exactly one crossing occurs.
  test::SimulatedLogger logger({"--measurement", "42", "--demo-days", "1"});
  QTemporaryDir dir;
  const std::uint16_t metricsPort = test::freePort();
  test::writeFile(dir.filePath(QStringLiteral("velmar.ini")),
                  "[Default]\ncomport=" + logger.terminal().toUtf8() +
                      "\nbaud=115200\n[Logger]\nname=Kühlschrank 3\n[Messgroesse]\neinheit=cm\nobergrenze=40\n"
                      "[MQTT]\nserver=127.0.0.1:" +
                      QByteArray::number(broker.port()) + "\n[Prometheus]\nadresse=" + QByteArray::number(metricsPort) +
                      "\n");
  // The read-out is set three seconds ahead so it falls within the test.
  const QString readOutAt = QTime::currentTime().addSecs(3).toString(QStringLiteral("HH:mm:ss"));
  QProcess monitor;
  monitor.start(QStringLiteral(VELMAR_CLI_PATH), {"-C", dir.path(), "monitor", "--every", "200ms", "--read-out",
                                                  readOutAt, "--csv", dir.filePath(QStringLiteral("reihe.csv"))});
  ASSERT_TRUE(monitor.waitForStarted());
  const QString topic = QStringLiteral("velmar/kuehlschrank-3/");
  // Five points first, so the series is known to be running before anything is checked.
  ASSERT_TRUE(subscriber.waitFor(topic + "wert", 5));
  EXPECT_EQ(QJsonDocument::fromJson(subscriber.payloads(topic + "wert").back()).object().value("zustand").toString(),
            "ueber");
  ASSERT_TRUE(subscriber.waitFor(topic + "alarm", 1));
  // Staying above the limit sends no further alarm after the first crossing.
  EXPECT_EQ(subscriber.payloads(topic + "alarm").size(), 1u);
  ASSERT_TRUE(subscriber.waitFor(topic + "auslesung", 1, 15s));
  const QJsonObject readOut = QJsonDocument::fromJson(subscriber.payloads(topic + "auslesung").front()).object();
  // 1440 equals 24 × 60, for the single demo day.
  EXPECT_EQ(readOut.value("werte").toInt(), 1440) << subscriber.payloads(topic + "auslesung").front().toStdString();
  // archiv is a file name relative to the Archiv folder inside the working folder.
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("Archiv/" + readOut.value("archiv").toString())));
  QProcess curl;
  curl.start(QStringLiteral("curl"),
             {"-sS", "--max-time", "5", QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)});
  ASSERT_TRUE(curl.waitForFinished(10000));
  const QByteArray metrics = curl.readAllStandardOutput();
  // The logger label carries the configured name, and the raw value 42 and one read-out must both
  // be exposed.
  EXPECT_TRUE(metrics.contains("velmar_raw_value{logger=\"Kühlschrank 3\"} 42")) << metrics.toStdString();
  EXPECT_TRUE(metrics.contains("velmar_readouts_total{logger=\"Kühlschrank 3\"} 1")) << metrics.toStdString();

  // The broker away for 2 s, which the client tries again within (after
  // 1 s): the series goes on at its pace.
  const QDateTime brokerGone = QDateTime::currentDateTime();
  broker.stop();
  const auto seenBefore = subscriber.payloads(topic + "wert").size();
  test::idleFor(2s);
  const QDateTime brokerBack = QDateTime::currentDateTime();
  ASSERT_TRUE(broker.start());
  // The subscriber's second acknowledged subscription shows it is back on the restarted broker
  // before counting.
  ASSERT_TRUE(subscriber.waitSubscribed(2));
  ASSERT_TRUE(subscriber.waitFor(topic + "wert", seenBefore + 20));
  std::vector<QString> times;
  for (const QByteArray& payload : subscriber.payloads(topic + "wert"))
    times.push_back(QJsonDocument::fromJson(payload).object().value("zeit").toString());
  // ISO strings with the same offset sort in the same order as the times they stand for.
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  // The series went on while the broker was away: the file has points
  // from those 2 s (ten at 200 ms; a series waiting on the broker has
  // none). Under a second apart the lines have milliseconds.
  const QList<QByteArray> lines = test::readFile(dir.filePath(QStringLiteral("reihe.csv"))).split('\n').mid(1);
  const auto whileAway = std::count_if(lines.begin(), lines.end(), [&](const QByteArray& line) {
    const QDateTime time =
        QDateTime::fromString(QString::fromLatin1(line.left(23)), QStringLiteral("dd.MM.yyyy HH:mm:ss,zzz"));
    return time.isValid() && time > brokerGone && time < brokerBack;
  });
  // Ten points would be expected at 200 ms over 2 s; a minimum of four leaves room for timing.
  EXPECT_GE(whileAway, 4) << "the series waited on the broker";

  // terminate sends SIGTERM, as a service stop would.
  monitor.terminate();
  ASSERT_TRUE(monitor.waitForFinished(10000));
  // The last status seen must become offline once the process has ended.
  ASSERT_TRUE(test::waitUntil([&] { return subscriber.payloads(topic + "status").back() == "offline"; }));
  EXPECT_TRUE(test::readFile(dir.filePath(QStringLiteral("protok.txt"))).contains("Messreihe beendet"));
}

// measure --every --count N: every point, the last one too, is at the
// broker before velmar-cli ends.
TEST(MonitorCommand, ACountedSeriesHandsItsLastPointOverBeforeItEnds) {
  Broker broker;
  ASSERT_TRUE(broker.start());
  Subscriber subscriber(broker.port(), "velmar/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  test::SimulatedLogger logger({"--measurement", "42"});
  QTemporaryDir dir;
  test::writeFile(dir.filePath(QStringLiteral("velmar.ini")),
                  "[Default]\ncomport=" + logger.terminal().toUtf8() + "\nbaud=115200\n[MQTT]\nserver=127.0.0.1:" +
                      QByteArray::number(broker.port()) + "\nthema=velmar/gezaehlt\n");
  QProcess measure;
  // --count 3 makes the command end by itself after three points 100 ms apart.
  measure.start(QStringLiteral(VELMAR_CLI_PATH), {"-C", dir.path(), "measure", "--every", "100ms", "--count", "3"});
  ASSERT_TRUE(measure.waitForFinished(10000));
  EXPECT_EQ(measure.exitCode(), 0) << measure.readAllStandardError().toStdString();
  // Two status messages, online and then offline, mark the end after the last point.
  ASSERT_TRUE(subscriber.waitFor(QStringLiteral("velmar/gezaehlt/status"), 2));
  // Exactly three values: none lost at exit, and none extra.
  EXPECT_EQ(subscriber.payloads(QStringLiteral("velmar/gezaehlt/wert")).size(), 3u);
  EXPECT_EQ(subscriber.payloads(QStringLiteral("velmar/gezaehlt/status")).back(), "offline");
}

}  // namespace
}  // namespace velmar
