#pragma once
// The connection to an MQTT broker, for publishing only. It never keeps its
// caller waiting: the network (name lookup, connecting, TLS, writing) runs
// on a thread of its own, and what is published while the broker is away
// waits in a queue of at most 1000 messages, the oldest dropped first, to
// go out in order once it is back. It connects again by itself, at growing
// intervals up to half a minute.
//
// <thema>/status is "online" (retained) from each connect on; the broker
// sets it to "offline" when the connection is lost (the last will), and
// finish() does so at a clean end.
//
// A broker that cannot be reached, a login or a certificate it refuses is
// told once through problem(), then tried again quietly; it is told again
// only after a connection had worked in between.
//
// The network thread is ours, not libmosquitto's own (mosquitto_loop_start):
// that one ends for good at the first failed TLS handshake, so a broker
// whose certificate is fixed later would never be reached again.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread_mailbox.h"
#include "monitor/mqtt_settings.h"

struct mosquitto;

namespace velmar {

class MqttClient : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t MaxQueued = 1000;
  static constexpr std::chrono::seconds MaxRetryDelay{30};

  // Starts connecting at once. `password` is used with the settings' user
  // only; read it with readMqttPassword().
  explicit MqttClient(MqttSettings settings, QByteArray password = {}, QObject* parent = nullptr);
  ~MqttClient() override;  // finish()es first
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // To <thema>/<subtopic>. Returns at once, connected or not.
  void publish(const QString& subtopic, QByteArray payload, int qos, bool retain);
  // A retained message under a topic of its own (Home Assistant's
  // discovery), sent now if connected and again at each connect, so that a
  // broker that lost it (restarted without persistence) has it again. A
  // topic announced again replaces what it was announced with.
  void announce(const QString& topic, QByteArray payload);

  // At a clean end: hands what is queued to the broker, waiting at most
  // `limit` (and not at all while it is unreachable), sets <thema>/status to
  // "offline" and disconnects. Publishing afterwards does nothing.
  void finish(std::chrono::milliseconds limit = std::chrono::seconds(2));

  // Connected, and what was queued meanwhile handed over.
  bool connected() const { return connected_; }
  const MqttSettings& settings() const { return settings_; }

 signals:
  // A failure to connect, in words, once until a connection works again.
  void problem(const QString& text);

 private:
  struct Message {
    QByteArray topic, payload;
    int qos;
    bool retain;
  };
  enum class Phase { Connecting, Connected, Waiting, Finished };

  void run();
  // The reason an attempt failed, from libmosquitto's code and what it logged.
  QString failureText(int code, int error);
  void tellFailure(const QString& reason);
  // Under queueMutex_: to libmosquitto; false when it has no connection for it.
  bool send(const Message& message);
  void handOverQueue();
  bool flushed();

  static void onConnect(mosquitto*, void* self, int code);
  static void onDisconnect(mosquitto*, void* self, int code);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onLog(mosquitto*, void* self, int level, const char* text);

  MqttSettings settings_;
  mosquitto* mosq_ = nullptr;
  ThreadMailbox toOwner_;  // problem() is told on the thread this lives in
  std::thread thread_;

  std::mutex queueMutex_;  // the queue, and every hand-over to libmosquitto, so that order holds
  std::deque<Message> queue_;
  std::vector<Message> announced_;
  std::atomic<bool> connected_ = false;
  std::atomic<bool> finishing_ = false;

  std::mutex stateMutex_;  // the phase, the messages in flight, the thread's wake-up
  std::condition_variable stateChanged_;
  Phase phase_ = Phase::Connecting;
  std::map<int, int> inFlight_;  // message id: handed over less confirmed
  // When the network thread gives up on the last bytes after finish().
  std::atomic<std::chrono::steady_clock::duration> hardStop_{};

  // Only on the network thread.
  int refusedCode_ = 0;  // the broker's CONNACK code of the last attempt
  bool accepted_ = false;
  int disconnectCode_ = 0;  // why libmosquitto closed the connection, and errno then
  int disconnectErrno_ = 0;
  bool failureTold_ = false;
  std::mutex logMutex_;
  QString lastLoggedError_;
};

}  // namespace velmar
