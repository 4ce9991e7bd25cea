#pragma once
// Where the series is published over MQTT: section [MQTT] of velmar.ini.
//   server=host:port      the broker; the port defaults to 1883; IPv6 as [::1]:1883
//   thema=                the topic everything goes under; default from the logger's name
//   benutzer=             the user name to log in with; empty: no login
//   passwortdatei=        the file that holds the password (its first line)
//   tls=ja|nein           encrypted, the server's certificate verified; default nein
//   cafile=               the CA certificates to verify it with; empty: the system's
//   homeassistant=ja|nein Home Assistant's discovery message; default ja
// No section, or an empty server: nothing is published. The password never
// stands in velmar.ini, and a file that others may read is refused.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace velmar {

class IniFile;

inline constexpr char MqttSection[] = "MQTT";
inline constexpr std::uint16_t MqttDefaultPort = 1883;

struct MqttSettings {
  QString host;
  std::uint16_t port = MqttDefaultPort;
  QString topic;         // without a trailing '/'
  QString user;          // empty: no login
  QString passwordFile;  // as a path to open: relative ones taken from the working folder; empty: none
  bool tls = false;
  QString caFile;  // the same; empty: the system's certificates
  bool homeAssistant = true;

  // "127.0.0.1:1883", "[::1]:1883": the server as messages name it.
  QString server() const;
  // "<thema>/wert".
  QString topicOf(const QString& subtopic) const { return topic + u'/' + subtopic; }
};

struct MqttSetting {
  std::optional<MqttSettings> settings;  // nothing: nothing is published
  QString error;                         // not empty: the section is set but cannot work
};

// "velmar/kuehlschrank-3" for "Kühlschrank 3": the name in lower case, every
// character outside a-z0-9_- a '-'. German umlauts and ß are spelled out
// first (ü as ue), and accents dropped (é as e), as people write them
// where only ASCII goes, so that the topic stays readable.
QString defaultMqttTopic(const QString& loggerName);

// [MQTT] of velmar.ini; `workingFolder` is where relative file names are.
MqttSetting readMqttSettings(const IniFile& settings, const QString& loggerName, const QString& workingFolder);

// The password: the first line of the file, without its line end. Refused,
// with the reason, when the file is not a regular file, cannot be read, is
// empty, or its group or others have any right to it, as ssh refuses such a
// key file. The reason never holds the password.
std::variant<QByteArray, QString> readMqttPassword(const QString& path);

}  // namespace velmar
