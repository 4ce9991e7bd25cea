// A live value beyond a limit in the real window: the big value in red, and
// one desktop notice per crossing, sent to a notification service that the
// test runs on a session bus of its own; limits changed while a series runs.

#include <QAction>
#include <QDBusConnection>
#include <QDir>
#include <QGroupBox>
#include <QProcess>

#include "app/quantity_dialog.h"
#include "core/time_text.h"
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
  chooseMenuEntry("GroupBox2", "Messreihe…");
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

TEST_F(WindowTest, LimitsChangedWhileASeriesRunsCountFromTheNextPointAndANewUnitGetsANewFile) {
  // 5,0 °C at every point, inside 2..8 °C; the alarm program notes what it is told.
  const QString alarms = file("alarms.txt");
  logger = std::make_unique<SimulatedLogger>(QStringList{"--measurement", "25"});
  writeFile(file("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() +
                                    "\n[Messgroesse]\nname=Temperatur\neinheit=C\nwert1=-20\nwert2=107\n"
                                    "untergrenze=2\nobergrenze=8\n[Alarm]\nbefehl=/bin/sh -c 'echo "
                                    "\"$VELMAR_ZUSTAND $VELMAR_WERT $VELMAR_ZEIT\" >> \"$0\"' " +
                                    alarms.toUtf8() + "\n");
  startWindow();
  ASSERT_TRUE(waitForTicks(1));
  chooseMenuEntry("GroupBox2", "Messreihe…");
  auto* series = form->findChild<view::SeriesWindow*>();
  const auto points = [&] { return series->data().samples().size(); };
  const auto told = [&] { return QString::fromUtf8(readFile(alarms)).split(u'\n', Qt::SkipEmptyParts); };
  const auto timeOfPoint = [&](std::size_t index) {
    return isoDateTimeText(QDateTime::fromMSecsSinceEpoch(series->data().samples()[index].msecs()));
  };
  const auto seriesFiles = [&] { return QDir(dir.path()).entryList({QStringLiteral("Messreihe_*.csv")}); };
  // Messgröße…, with these fields changed; what the first point after it is.
  const auto change = [&](std::map<const char*, const char*> typed) {
    dialogScript = [typed](QDialog& dialog) {
      for (const auto& [key, text] : typed)
        static_cast<QuantityDialog&>(dialog).field(key)->setText(QString::fromUtf8(text));
      return true;
    };
    chooseMenuEntry("Image1", "Messgröße…");
    return points();
  };
  series->startButton()->click();  // every second
  ASSERT_TRUE(waitUntil([&] { return points() >= 2; }, 5s));
  EXPECT_TRUE(told().isEmpty());

  // Tightened below the value: said at the next point, once for the excursion.
  const std::size_t tightened = change({{"obergrenze", "4"}});
  ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, 5s));
  EXPECT_EQ(told(), QStringList{"ueber 5.0 " + timeOfPoint(tightened)});
  ASSERT_TRUE(waitUntil([&] { return points() >= tightened + 3; }, 5s));
  EXPECT_EQ(told().size(), 1);
  // Loosened above it: back inside at the next point.
  const std::size_t loosened = change({{"obergrenze", "8"}});
  ASSERT_TRUE(waitUntil([&] { return told().size() == 2; }, 5s));
  EXPECT_EQ(told().back(), "zurueck 5.0 " + timeOfPoint(loosened));
  // New limits keep the file; every point is in it.
  ASSERT_EQ(seriesFiles().size(), 1);
  const QString first = seriesFiles().front();

  // Another unit: the series goes on in a new file, with the new unit in its header.
  const std::size_t renamed = change({{"einheit", "K"}});
  ASSERT_TRUE(waitUntil([&] { return points() > renamed && seriesFiles().size() == 2; }, 5s));
  series->stopButton()->click();
  QStringList files = seriesFiles();
  files.removeOne(first);
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(series->fileLine()->text().contains(files.front())) << series->fileLine()->text().toStdString();
  const QByteArray before = readFile(dir.filePath(first)), after = readFile(dir.filePath(files.front()));
  EXPECT_TRUE(before.contains(";Temperatur [C]\r\n")) << before.toStdString();
  EXPECT_TRUE(after.contains(";Temperatur [K]\r\n")) << after.toStdString();
  EXPECT_EQ(qsizetype(before.count("\r\n") - 1), qsizetype(renamed));
  EXPECT_EQ(qsizetype(after.count("\r\n") - 1), qsizetype(points() - renamed));
  EXPECT_EQ(told().size(), 2);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

#include "limit_notice_test.moc"
