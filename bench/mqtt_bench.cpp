// The MQTT publisher against a real Mosquitto on a free loopback port: what
// the tick pays for a point, how long the point takes to reach a
// subscriber through the broker, and the memory a long absence of the
// broker costs.

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

#include "bench/report.h"
#include "monitor/mqtt_client.h"
#include "monitor/mqtt_messages.h"
#include "tools/loopback_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls the condition every 200 µs until it holds or the limit passes, returning false on timeout
// so each caller can decide whether a timeout is fatal.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QThread::usleep(200);
  }
  return true;
}

// Reads the resident set size in kB from the VmRSS line of /proc/self/status; an unreadable file
// or a missing line gives 0.
long residentKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
  return 0;
}

// Counts what arrives, and when the last one did.
struct Subscriber {
  mosquitto* mosq = nullptr;
  // Atomic because the mosquitto callbacks update these on the loop thread started by
  // mosquitto_loop_start, while main reads them.
  std::atomic<bool> subscribed = false;
  std::atomic<int> received = 0;
};

// Timestamps advance one second per call from a fixed epoch second; the byte cycles through
// 40..69, so second 31 gives 41.
velmar::MonitorPoint point(int second) {
  velmar::Quantity quantity;
  quantity.unit = QStringLiteral("°C");
  quantity.value1 = -20;
  quantity.raw2 = 100;
  quantity.value2 = 30;
  return {QDateTime::fromSecsSinceEpoch(1'800'000'000 + second), std::uint8_t(40 + second % 30), quantity};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace velmar;
  using namespace velmar::bench;
  QTemporaryDir dir;
  const std::uint16_t port = freePort();
  const passwd* user = ::getpwuid(::getuid());
  QFile config(dir.filePath(QStringLiteral("m.conf")));
  if (!config.open(QIODevice::WriteOnly)) return 1;
  // The broker listens only on loopback at the free port, keeps nothing on disk, accepts anonymous
  // clients and runs as the current user, or as root when getpwuid finds none.
  config.write(QStringLiteral("listener %1 127.0.0.1\npersistence false\nallow_anonymous true\nuser %2\n")
                   .arg(port)
                   .arg(QString::fromLocal8Bit(user ? user->pw_name : "root"))
                   .toUtf8());
  config.close();
  QProcess broker;
  broker.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", config.fileName()});
  // Process start alone is not enough: connecting before the port listens would fail, so the port
  // is polled too.
  if (!broker.waitForStarted() || !waitFor([&] { return listening(port); })) {
    std::fprintf(stderr, "mosquitto did not start\n");
    return 1;
  }

  mosquitto_lib_init();
  Subscriber subscriber;
  // The Subscriber's address is the userdata handed back to every callback, so it must outlive the
  // loop thread stopped at the end.
  subscriber.mosq = mosquitto_new(nullptr, true, &subscriber);
  // Subscribing from the connect callback means the subscription is renewed on every reconnect.
  mosquitto_connect_callback_set(
      subscriber.mosq, [](mosquitto* m, void*, int) { mosquitto_subscribe(m, nullptr, "velmar/bench/#", 0); });
  mosquitto_subscribe_callback_set(subscriber.mosq, [](mosquitto*, void* self, int, int, const int*) {
    static_cast<Subscriber*>(self)->subscribed = true;
  });
  mosquitto_message_callback_set(subscriber.mosq, [](mosquitto*, void* self, const mosquitto_message*) {
    ++static_cast<Subscriber*>(self)->received;
  });
  mosquitto_connect_async(subscriber.mosq, "127.0.0.1", port, 10);
  mosquitto_loop_start(subscriber.mosq);

  MqttSettings settings;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = port;
  settings.topic = QStringLiteral("velmar/bench");
  double publishSeconds = 0, arrivalSeconds = 0;
  {
    MqttClient client(settings);
    if (!waitFor([&] { return subscriber.subscribed && client.connected(); })) return 1;
    // The result is ignored: the benchmark proceeds even if nothing arrives within the limit.
    waitFor([&] { return subscriber.received >= 1; });  // "online"
    int second = 0;
    std::vector<double> calls;
    arrivalSeconds = medianSeconds(300, [&] {
      // Each round times only the publish() call, then blocks until the count passes its earlier
      // value, so the round's duration covers delivery through the broker.
      const int before = subscriber.received;
      const QByteArray message = pointMessage(point(++second));
      const auto start = Clock::now();
      client.publish(QString::fromLatin1(MqttValueSubtopic), message, 0, true);
      calls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      waitFor([&] { return subscriber.received > before; });
    });
    publishSeconds = median(calls);
  }
  printRow("MQTT: a point from publish() to a subscriber through the broker (median)", ms(arrivalSeconds),
           us(publishSeconds) + " (what the tick pays)", times(arrivalSeconds / publishSeconds), "≤ 5 ms",
           arrivalSeconds <= 5e-3);

  // With the broker gone, the client below cannot connect and its publishes must stay queued.
  broker.kill();
  broker.waitForFinished();
  {
    // A minute at 1 s points is 60; a day's worth shows that the queue stays bounded.
    MqttClient client(settings);
    // These 2000 points fill the queue first, so the growth measured afterwards is what queued
    // points cost past that point, not the filling itself.
    for (int second = 0; second < 2000; ++second)
      client.publish(QString::fromLatin1(MqttValueSubtopic), pointMessage(point(second)), 0, true);
    const long before = residentKilobytes();
    for (int second = 0; second < 86400; ++second)
      client.publish(QString::fromLatin1(MqttValueSubtopic), pointMessage(point(second)), 0, true);
    const long grown = residentKilobytes() - before;
    printRow("MQTT: broker away, a day of 1 s points after the queue is full: memory grown", format("%.0f kB", grown),
             format("%.0f queued at most", double(MqttClient::MaxQueued)), "–", "flat (≤ 256 kB)", grown <= 256);
    // Zero wait, since there is no broker to drain the queue to.
    client.finish(std::chrono::milliseconds(0));
  }
  // The subscriber is disconnected before its loop thread stops, and destroyed only after the
  // thread no longer touches it.
  mosquitto_disconnect(subscriber.mosq);
  mosquitto_loop_stop(subscriber.mosq, false);
  mosquitto_destroy(subscriber.mosq);
  return 0;
}
