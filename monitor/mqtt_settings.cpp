/*
 * Turns the [MQTT] section into MqttSettings, or into a German reason why the section cannot work,
 * and reads the broker password from its own file. readMqttSettings reads the keys in a fixed
 * order: server, thema, benutzer with passwortdatei, tls, cafile, homeassistant. The first refused
 * key ends the read with a message that names the section, the key and the value. Small helpers
 * each return either a value or a reason, and that reason is passed on word for word.
 * readMqttPassword is a separate step for the caller, taken once a password file path is known.
 */
#include "monitor/mqtt_settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "core/ini_file.h"
#include "core/regular_file.h"
#include "core/system_error.h"

namespace velmar {

namespace {

// Checked before readWhole, so a larger file is refused without a byte of it being read.
constexpr qint64 MaxPasswordFileSize = 64 * 1024;  // a password, not a document

struct ServerAddress {
  QString host;
  std::uint16_t port = MqttDefaultPort;
};

// Only ASCII digits are accepted, and at most five of them, so toInt cannot overflow and a sign or
// blank never passes. The range check then refuses "0" and "65536", while "08080" gives 8080.
std::optional<std::uint16_t> portNumber(const QString& text) {
  if (text.isEmpty() || text.size() > 5) return std::nullopt;
  for (const QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  const int port = text.toInt();
  if (port < 1 || port > 65535) return std::nullopt;
  return std::uint16_t(port);
}

// "[::1]:1883" gives host "::1" and port 1883, and "[::1]" alone keeps the default port.
// "box:1884" splits at its single colon. "fe80::1" has more than one colon, so all of it is the
// host with the default port.
std::variant<ServerAddress, QString> parseServer(const QString& text) {
  ServerAddress address;
  QString portText;
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    if (close < 0) return QStringLiteral("die „]“ nach der IPv6-Adresse fehlt");
    // "[]" yields an empty host, which the check below refuses.
    address.host = text.mid(1, close - 1);
    const QString rest = text.mid(close + 1);
    if (!rest.isEmpty() && !rest.startsWith(u':')) return QStringLiteral("nach „]“ darf nur „:Port“ folgen");
    if (!rest.isEmpty()) portText = rest.mid(1);
    // Without this check "[::1]:" would leave portText empty and quietly fall back to the default
    // port.
    if (rest == u":") return QStringLiteral("nach „:“ fehlt die Portnummer");
  } else if (text.count(u':') == 1) {
    const qsizetype colon = text.indexOf(u':');
    address.host = text.left(colon);
    portText = text.mid(colon + 1);
    if (portText.isEmpty()) return QStringLiteral("nach „:“ fehlt die Portnummer");
  } else {
    address.host = text;  // a name, an IPv4 address, or an IPv6 address without a port
  }
  if (address.host.isEmpty()) return QStringLiteral("der Rechnername fehlt");
  if (address.host.contains(u' ')) return QStringLiteral("ein Rechnername enthält keine Leerzeichen");
  if (!portText.isEmpty()) {
    const auto port = portNumber(portText);
    if (!port) return QStringLiteral("„%1“ ist keine Portnummer (1 bis 65535)").arg(portText);
    address.port = *port;
  }
  return address;
}

// Why a topic cannot carry what is published, if it cannot.
std::optional<QString> topicRefusal(const QString& topic) {
  if (topic.isEmpty()) return QStringLiteral("das Thema ist leer");
  // '+' and '#' are the MQTT wildcard characters.
  if (topic.contains(u'+') || topic.contains(u'#'))
    return QStringLiteral("„+“ und „#“ stehen nur in Abonnements, nicht im Thema einer Nachricht");
  if (topic.contains(QChar(0))) return QStringLiteral("das Thema enthält ein NUL-Zeichen");
  return std::nullopt;
}

// Case and surrounding blanks are ignored, so " JA" is true. An empty or missing key gives the
// fallback, and the reason quotes the trimmed text.
std::variant<bool, QString> yesNo(const QString& text, bool fallback) {
  const QString value = text.trimmed().toLower();
  if (value.isEmpty()) return fallback;
  if (value == u"ja") return true;
  if (value == u"nein") return false;
  return QStringLiteral("„%1“ ist weder „ja“ noch „nein“").arg(text.trimmed());
}

QString inFolder(const QString& folder, const QString& path) {
  // An empty path stays empty, so "no file" never turns into the folder itself. Relative paths are
  // resolved against the folder ("pw" in "/srv/v" gives "/srv/v/pw"), and absolute ones are kept
  // as they are.
  return path.isEmpty() ? QString() : QDir(folder).absoluteFilePath(path);
}

}  // namespace

QString MqttSettings::server() const {
  // A colon in the host marks IPv6, so "::1" with 1883 gives "[::1]:1883".
  return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

QString defaultMqttTopic(const QString& loggerName) {
  QString spelled = loggerName.toLower();
  // The umlauts are replaced before the NFD step, because otherwise "ü" would split into "u" and a
  // mark that is dropped, giving "u" instead of "ue". Lower-casing first lets "Ä" become "ae" as
  // well.
  spelled.replace(u'ä', QStringLiteral("ae"))
      .replace(u'ö', QStringLiteral("oe"))
      .replace(u'ü', QStringLiteral("ue"))
      .replace(u'ß', QStringLiteral("ss"));
  // "é" becomes "e" and a combining accent, which is then left out.
  spelled = spelled.normalized(QString::NormalizationForm_D);
  QString topic = QStringLiteral("velmar/");
  for (const QChar c : spelled) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    // Every other character becomes one '-' and runs are not merged: "Kühlschrank 3" gives
    // "velmar/kuehlschrank-3", and "a  b" gives "velmar/a--b".
    topic += kept ? c : u'-';
  }
  return topic;
}

MqttSetting readMqttSettings(const IniFile& settings, const QString& loggerName, const QString& workingFolder) {
  const auto read = [&](const char* key) { return settings.readString(MqttSection, QLatin1String(key), QString()); };
  const QString serverText = read("server").trimmed();
  // An empty server means no settings and no error, and no other key is read.
  if (serverText.isEmpty()) return {};
  const auto refuse = [](const char* key, const QString& value, const QString& why) {
    return MqttSetting{std::nullopt, QStringLiteral("[%1] %2=%3: %4. Es wird nichts über MQTT veröffentlicht.")
                                         .arg(QLatin1String(MqttSection), QLatin1String(key), value, why)};
  };

  MqttSettings result;
  auto server = parseServer(serverText);
  if (const auto* error = std::get_if<QString>(&server)) return refuse("server", serverText, *error);
  result.host = std::get<ServerAddress>(server).host;
  result.port = std::get<ServerAddress>(server).port;

  const QString topicText = read("thema").trimmed();
  result.topic = topicText.isEmpty() ? defaultMqttTopic(loggerName) : topicText;
  while (result.topic.size() > 1 && result.topic.endsWith(u'/')) result.topic.chop(1);
  // A default topic holds only a-z, 0-9, '_', '-' and '/', so a refusal here always concerns a
  // topic given in thema.
  if (const auto why = topicRefusal(result.topic)) return refuse("thema", topicText, *why);

  result.user = read("benutzer").trimmed();
  const QString passwordFile = read("passwortdatei").trimmed();
  // A user without a password file is accepted as a login without a password, but a password file
  // without a user is refused.
  if (!passwordFile.isEmpty() && result.user.isEmpty())
    return refuse("passwortdatei", passwordFile,
                  QStringLiteral("ein Passwort gilt nur mit einem Benutzer (benutzer=)"));
  result.passwordFile = inFolder(workingFolder, passwordFile);

  const QString tlsText = read("tls");
  // tls defaults to off, while homeassistant below defaults to on. cafile is only resolved to a
  // path, not checked.
  auto tls = yesNo(tlsText, false);
  if (const auto* error = std::get_if<QString>(&tls)) return refuse("tls", tlsText, *error);
  result.tls = std::get<bool>(tls);
  result.caFile = inFolder(workingFolder, read("cafile").trimmed());

  const QString homeAssistantText = read("homeassistant");
  auto homeAssistant = yesNo(homeAssistantText, true);
  if (const auto* error = std::get_if<QString>(&homeAssistant))
    return refuse("homeassistant", homeAssistantText, *error);
  result.homeAssistant = std::get<bool>(homeAssistant);
  return {std::move(result), {}};
}

std::variant<QByteArray, QString> readMqttPassword(const QString& path) {
  const auto refuse = [&](const QString& why) {
    return QStringLiteral("Passwortdatei %1: %2. Es wird nichts über MQTT veröffentlicht.").arg(path, why);
  };
  ReadableFile file = openRegularFile(QFile::encodeName(path));
  if (file.error) return refuse(*file.error);
  struct stat info {};
  if (::fstat(file.fd.get(), &info) != 0) return refuse(systemErrorText(errno));
  // Asked of the file opened, so that it cannot be swapped in between.
  const mode_t mode = info.st_mode & 07777;
  // Any group or other bit refuses the file, execute included. 0640 and 0604 are refused, while
  // 0600 and 0400 pass.
  if (mode & (S_IRWXG | S_IRWXO))
    return refuse(QStringLiteral("Zugriffsrechte %1 sind zu offen, die Datei darf nur für ihren Besitzer lesbar "
                                 "sein. Abhilfe: chmod 600 %2")
                      .arg(QStringLiteral("%1").arg(mode, 4, 8, QChar(u'0')), path));
  if (file.size > MaxPasswordFileSize) return refuse(QStringLiteral("zu groß für eine Passwortdatei"));
  QByteArray bytes;
  if (auto error = readWhole(file, bytes)) return refuse(*error);
  // Only the first line counts: "geheim\r\nrest" gives "geheim".
  const qsizetype end = bytes.indexOf('\n');
  if (end >= 0) bytes.truncate(end);
  if (bytes.endsWith('\r')) bytes.chop(1);
  // An empty first line is refused even when later lines hold text. The reason holds only the path
  // and the cause, never the bytes.
  if (bytes.isEmpty()) return refuse(QStringLiteral("die erste Zeile ist leer"));
  return bytes;
}

}  // namespace velmar
