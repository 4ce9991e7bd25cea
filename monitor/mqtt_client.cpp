#include "monitor/mqtt_client.h"

#include <mosquitto.h>

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "core/system_error.h"

namespace velmar {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds without a packet before the broker is asked whether it is still
// there; a broker gone without a word is noticed after about one and a half
// of these, and an address that never answers is given up after one.
constexpr int KeepAliveSeconds = 20;
constexpr int LoopMs = 1000;  // libmosquitto's wait; a message to send wakes it at once
constexpr int ShortLoopMs = 100;
constexpr std::chrono::milliseconds DisconnectGrace{500};  // for the last bytes, after finish()'s limit
constexpr char StatusSubtopic[] = "status";

void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

QString connackText(int code) {
  switch (code) {
    case 1: return QStringLiteral("der Server spricht diese MQTT-Version nicht");
    case 2: return QStringLiteral("der Server lehnt die Client-Kennung ab");
    case 3: return QStringLiteral("der Server nimmt gerade keine Verbindungen an");
    case 4: return QStringLiteral("Anmeldung abgelehnt: Benutzername oder Passwort falsch");
    case 5: return QStringLiteral("Anmeldung abgelehnt: nicht berechtigt (Benutzer oder Passwort falsch?)");
    default: return QStringLiteral("Verbindung abgelehnt (Code %1)").arg(code);
  }
}

QString networkErrorText(int error) {
  switch (error) {
    case ECONNREFUSED: return QStringLiteral("Verbindung abgelehnt (läuft dort ein MQTT-Server an diesem Port?)");
    case ETIMEDOUT: return QStringLiteral("keine Antwort (Zeitüberschreitung)");
    case EHOSTUNREACH:
    case ENETUNREACH: return QStringLiteral("Rechner oder Netz nicht erreichbar");
    case ECONNRESET: return QStringLiteral("Verbindung vom Server getrennt");
    default: return systemErrorText(error);
  }
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, QByteArray password, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
  initialiseLibraryOnce();
  // Told after the constructor, once someone can be listening.
  const auto refuse = [this](const QString& why) {
    phase_ = Phase::Finished;
    finishing_ = true;
    QMetaObject::invokeMethod(
        this, [this, why] { emit problem(QStringLiteral("MQTT-Server %1: %2").arg(settings_.server(), why)); },
        Qt::QueuedConnection);
  };
  mosq_ = mosquitto_new(nullptr, true, this);
  if (!mosq_) {
    refuse(QStringLiteral("libmosquitto lässt sich nicht anlegen: %1").arg(systemErrorText(errno)));
    return;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Our thread runs the network: publishing from another thread only queues
  // and wakes it, and never writes to the socket itself.
  mosquitto_threaded_set(mosq_, true);
  mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
  mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
  mosquitto_log_callback_set(mosq_, &MqttClient::onLog);

  const QByteArray status = settings_.topicOf(QLatin1String(StatusSubtopic)).toUtf8();
  if (mosquitto_will_set(mosq_, status.constData(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS) {
    refuse(QStringLiteral("das Thema „%1“ taugt nicht für MQTT").arg(settings_.topic));
    return;
  }
  if (!settings_.user.isEmpty() &&
      mosquitto_username_pw_set(mosq_, settings_.user.toUtf8().constData(),
                                password.isEmpty() ? nullptr : password.constData()) != MOSQ_ERR_SUCCESS) {
    refuse(QStringLiteral("der Benutzername taugt nicht für MQTT"));
    return;
  }
  if (settings_.tls) {
    // The server's certificate is always verified, its name included;
    // there is deliberately no way to turn that off.
    int rc;
    if (settings_.caFile.isEmpty()) {
      rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      const QByteArray caFile = QFile::encodeName(settings_.caFile);
      rc = mosquitto_tls_set(mosq_, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      refuse(settings_.caFile.isEmpty()
                 ? QStringLiteral("TLS lässt sich nicht einrichten: %1").arg(mosquitto_strerror(rc))
                 : QStringLiteral("cafile %1 lässt sich nicht lesen").arg(settings_.caFile));
      return;
    }
  }
  thread_ = std::thread([this] { run(); });
}

MqttClient::~MqttClient() {
  finish();
  if (mosq_) mosquitto_destroy(mosq_);
}

void MqttClient::publish(const QString& subtopic, QByteArray payload, int qos, bool retain) {
  Message message{settings_.topicOf(subtopic).toUtf8(), std::move(payload), qos, retain};
  std::lock_guard lock(queueMutex_);
  if (finishing_ || !mosq_) return;
  if (connected_ && send(message)) return;
  queue_.push_back(std::move(message));
  if (queue_.size() > MaxQueued) queue_.pop_front();
}

void MqttClient::announce(const QString& topic, QByteArray payload) {
  Message message{topic.toUtf8(), std::move(payload), 1, true};
  std::lock_guard lock(queueMutex_);
  if (finishing_ || !mosq_) return;
  if (connected_) send(message);
  // A topic announced anew (the unit changed) is said anew, once.
  std::erase_if(announced_, [&](const Message& earlier) { return earlier.topic == message.topic; });
  announced_.push_back(std::move(message));
}

bool MqttClient::send(const Message& message) {
  int id = 0;
  const int rc = mosquitto_publish(mosq_, &id, message.topic.constData(), int(message.payload.size()),
                                   message.payload.constData(), message.qos, message.retain);
  if (rc == MOSQ_ERR_NO_CONN) return false;
  // Anything else that fails (a message too large for the broker) would
  // fail again: it is dropped rather than block those behind it.
  if (rc == MOSQ_ERR_SUCCESS) {
    std::lock_guard lock(stateMutex_);
    if (++inFlight_[id] == 0) inFlight_.erase(id);
  }
  return true;
}

void MqttClient::handOverQueue() {
  std::lock_guard lock(queueMutex_);
  if (!send({settings_.topicOf(QLatin1String(StatusSubtopic)).toUtf8(), QByteArrayLiteral("online"), 1, true})) return;
  for (const Message& message : announced_)
    if (!send(message)) return;
  while (!queue_.empty()) {
    if (!send(queue_.front())) return;
    queue_.pop_front();
  }
  connected_ = true;
}

bool MqttClient::flushed() {
  return std::none_of(inFlight_.begin(), inFlight_.end(), [](const auto& entry) { return entry.second > 0; });
}

void MqttClient::run() {
  const QByteArray host = settings_.host.toUtf8();
  std::chrono::seconds delay{1};
  while (!finishing_) {
    {
      std::lock_guard lock(stateMutex_);
      phase_ = Phase::Connecting;
      inFlight_.clear();
    }
    accepted_ = false;
    refusedCode_ = 0;
    disconnectCode_ = MOSQ_ERR_SUCCESS;
    {
      std::lock_guard lock(logMutex_);
      lastLoggedError_.clear();
    }
    errno = 0;
    // Also after a failure: connecting again starts from the name lookup.
    int rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, KeepAliveSeconds);
    int error = errno;
    if (rc == MOSQ_ERR_SUCCESS) {
      for (;;) {
        // Short waits unless connected, so that finish() is not kept waiting by a connect that hangs.
        rc = mosquitto_loop(mosq_, connected_ && !finishing_ ? LoopMs : ShortLoopMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) break;
        if (finishing_ && (!connected_ || Clock::now() > Clock::time_point(hardStop_.load()))) break;
        if (accepted_ && !connected_) {
          handOverQueue();
          if (!connected_) continue;  // lost meanwhile; the loop says so next
          failureTold_ = false;
          delay = std::chrono::seconds(1);
          std::lock_guard lock(stateMutex_);
          phase_ = Phase::Connected;
          stateChanged_.notify_all();
        }
      }
      if (disconnectCode_ != MOSQ_ERR_SUCCESS) {
        rc = disconnectCode_;
        error = disconnectErrno_;
      }
    }
    {
      // A publish() that saw the connection still up is done with it before it is made anew.
      std::lock_guard lock(queueMutex_);
      connected_ = false;
    }
    if (finishing_) break;
    if (!accepted_) tellFailure(failureText(rc, error));
    std::unique_lock lock(stateMutex_);
    phase_ = Phase::Waiting;
    stateChanged_.notify_all();
    stateChanged_.wait_for(lock, delay, [this] { return finishing_.load(); });
    delay = std::min(delay * 2, std::chrono::duration_cast<std::chrono::seconds>(MaxRetryDelay));
  }
  std::lock_guard lock(stateMutex_);
  phase_ = Phase::Finished;
  stateChanged_.notify_all();
}

QString MqttClient::failureText(int code, int error) {
  QString logged;
  {
    std::lock_guard lock(logMutex_);
    logged = lastLoggedError_;
  }
  if (refusedCode_ != 0) return connackText(refusedCode_);
  switch (code) {
    case MOSQ_ERR_EAI: return QStringLiteral("den Rechner „%1“ gibt es nicht (Name unbekannt)").arg(settings_.host);
    case MOSQ_ERR_ERRNO: return networkErrorText(error);
    case MOSQ_ERR_KEEPALIVE: return networkErrorText(ETIMEDOUT);
    case MOSQ_ERR_TLS:
      return logged.isEmpty() ? QStringLiteral("TLS-Verbindung gescheitert")
                              : QStringLiteral("TLS-Verbindung gescheitert: %1").arg(logged);
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_PROTOCOL:
      return logged.isEmpty() ? QStringLiteral("Verbindung vom Server getrennt")
                              : QStringLiteral("Verbindung vom Server getrennt: %1").arg(logged);
    default: return QString::fromUtf8(mosquitto_strerror(code));
  }
}

void MqttClient::tellFailure(const QString& reason) {
  if (std::exchange(failureTold_, true)) return;
  const QString text =
      QStringLiteral("MQTT-Server %1: %2. Es wird im Hintergrund weiter versucht.").arg(settings_.server(), reason);
  toOwner_.post([this, text] { emit problem(text); });
}

void MqttClient::finish(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return;
  const auto deadline = Clock::now() + limit;
  hardStop_ = (deadline + DisconnectGrace).time_since_epoch();
  {
    // Not while it cannot be reached: waiting would not bring it back.
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait_until(lock, deadline, [this] {
      return phase_ == Phase::Waiting || phase_ == Phase::Finished || (phase_ == Phase::Connected && flushed());
    });
  }
  {
    std::lock_guard lock(queueMutex_);
    finishing_ = true;
    if (connected_) {
      // QoS 0 goes straight into the stream, so it is sure to go before
      // the disconnect; a clean disconnect keeps the broker from sending
      // the will, so "offline" is said here.
      const QByteArray status = settings_.topicOf(QLatin1String(StatusSubtopic)).toUtf8();
      mosquitto_publish(mosq_, nullptr, status.constData(), 7, "offline", 0, true);
      mosquitto_disconnect(mosq_);
    }
  }
  {
    std::lock_guard lock(stateMutex_);
    stateChanged_.notify_all();
  }
  thread_.join();
}

void MqttClient::onConnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MqttClient*>(self);
  client->accepted_ = code == 0;
  client->refusedCode_ = code;
}

void MqttClient::onDisconnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MqttClient*>(self);
  client->disconnectErrno_ = errno;
  client->disconnectCode_ = code;
  client->connected_ = false;
}

void MqttClient::onPublish(mosquitto*, void* self, int id) {
  auto* client = static_cast<MqttClient*>(self);
  std::lock_guard lock(client->stateMutex_);
  // It may be confirmed before send() has counted it: then the count goes below 0 first.
  if (--client->inFlight_[id] == 0) client->inFlight_.erase(id);
  if (client->flushed()) client->stateChanged_.notify_all();
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
  if (!(level & MOSQ_LOG_ERR)) return;
  auto* client = static_cast<MqttClient*>(self);
  QString line = QString::fromUtf8(text);
  // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the last part says it.
  if (line.startsWith(QLatin1String("OpenSSL Error"))) line = line.section(u':', -1).trimmed();
  std::lock_guard lock(client->logMutex_);
  if (client->lastLoggedError_.isEmpty()) client->lastLoggedError_ = line;
}

}  // namespace velmar
