// A live value beyond a limit in the real window: the big value in red, and
// one desktop notice per crossing, sent to a notification service that the
// test runs on a session bus of its own.

#include <QDBusConnection>
#include <QGroupBox>
#include <QProcess>

#include "tests/app/window_fixture.h"
#include "view/series_window.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the desktop's notification service.
class NotificationsStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList received;

 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
              const QVariantMap&, int) {
    received << summary + ": " + body;
    return uint(received.size());
  }
};

}  // namespace

TEST_F(WindowTest, AValueBeyondALimitIsRedAndToldOnTheDesktopOncePerCrossing) {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
  if (!bus.waitForStarted() || !bus.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon";
  const QByteArray address = bus.readLine().trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);  // before the window first asks for the session bus
  QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("stand-in"));
  NotificationsStandIn standIn;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &standIn,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

  logger = std::make_unique<SimulatedLogger>(QStringList{"--measurement", "42"});
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() +
                                    "\n[Messgroesse]\nname=Pegel\neinheit=cm\nobergrenze=40\n");
  startWindow();
  ASSERT_TRUE(waitForTicks(1));
  form->findChild<QGroupBox*>(QStringLiteral("GroupBox2"))->actions().front()->trigger();  // "Messreihe…"
  auto* series = form->findChild<view::SeriesWindow*>();
  series->startButton()->click();  // every second: 42 cm each time
  ASSERT_TRUE(waitUntil([&] { return series->data().samples().size() >= 3; }, 6s));
  EXPECT_TRUE(series->currentValue()->text().contains(QString::fromUtf8("über 40,0 cm")))
      << series->currentValue()->text().toStdString();
  EXPECT_EQ(series->currentValue()->palette().color(QPalette::WindowText), QColor(0xD0, 0x10, 0x10));
  ASSERT_TRUE(waitUntil([&] { return !standIn.received.isEmpty(); }, 3s));
  EXPECT_EQ(standIn.received, QStringList{QString::fromUtf8("Velmar Messreihe: Pegel über 40,0 cm: 42,0 cm seit ") +
                                          standIn.received.value(0).right(8)});
  series->stopButton()->click();
  service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
  bus.kill();
  bus.waitForFinished();
}

#include "limit_notice_test.moc"
